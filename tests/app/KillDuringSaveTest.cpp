// A process killed at any moment of a save leaves the store holding one
// whole earlier or later save, never a mix or a broken file.
#include "Generation.h"
#include "TempSettings.h"

#include "app/Preferences.h"
#include "tests/support/Emulation.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class KillDuringSave : public TempSettings {
protected:
    // Starts the save loop and waits until its first save is stored.
    pid_t startSaver()
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            char program[] = SAVE_LOOP_PROGRAM;
            char* argv[] = { program, nullptr };
            test_emulation::execProgram(program, argv);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
};

TEST_F(KillDuringSave, store_always_holds_one_whole_save)
{
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> delayMicros(0, 4000);
    int last = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pid = startSaver();
        ASSERT_GT(pid, 0) << "the save loop did not start";
        usleep(delayMicros(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        PreferencesRoku store("Vistaro");
        int g = generation::storedGeneration(store);
        ASSERT_GT(g, last) << "a save that was reported stored went missing";
        EXPECT_EQ(generation::differences(store, g), "") << "generation " << g;
        last = g;
    }
}

} // namespace
