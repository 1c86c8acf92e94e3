// A disk that fills up after a few bytes, for one call: runs work in a child
// process whose files may not grow past limit bytes (writes beyond it fail
// as on a full disk). Returns work's result, or -1 when the child failed.
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline int runWithDiskFullAfter(rlim_t limit, const std::function<int()>& work)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit rl { limit, limit };
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(99);
        _exit(work());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
