// Root may write any file whatever its mode bits: a test of what happens
// to a read-only file runs its check in a child process that is not root.
#pragma once

#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs check in a child; as root the child first hands the paths to the
// user and group nobody (65534) and becomes that user. Returns the check's
// result, or -1 when the child could not get there.
inline int runUnprivileged(const std::vector<std::string>& paths, const std::function<int()>& check)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            for (const std::string& p : paths)
                if (lchown(p.c_str(), nobody, nobody) != 0)
                    _exit(255);
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0
                || setresuid(nobody, nobody, nobody) != 0)
                _exit(255);
        }
        _exit(check());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
