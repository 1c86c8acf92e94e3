// SIGTERM, a service manager's stop request: the process ends with status 0
// and the settings in force saved, but never puts the initial values over the
// stored ones when it comes before they were loaded.
#include "TempSettings.h"

#include "app/Startup.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The child's exit status, or -1 when it did not exit by itself in time.
int waitForExit(pid_t pid)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// In a child: loads the store when asked, sets grid width and delay, and
// sends itself SIGTERM; returns the child's exit status.
int terminateChild(bool settingsInForce)
{
    pid_t pid = fork();
    if (pid == 0) {
        installSignalHandlers();
        if (settingsInForce) {
            loadPrefs();
            giGridWidth = 3;
            giDelaySeconds = 41;
            saveSettingsOnStop();
        }
        raise(SIGTERM);
        for (;;)
            pause(); // the stop thread ends the process
    }
    return waitForExit(pid);
}

class StopSignal : public TempSettings { };

TEST_F(StopSignal, sigterm_saves_the_settings_in_force_and_exits_zero)
{
    EXPECT_EQ(terminateChild(true), 0);
    EXPECT_NE(logText().find("Exiting on signal 15"), std::string::npos);
    EXPECT_NE(logText().find("Saving settings before stopping"), std::string::npos);

    loadPrefs();
    EXPECT_EQ(giGridWidth, 3);
    EXPECT_EQ(giDelaySeconds, 41);
}

TEST_F(StopSignal, sigterm_before_the_settings_are_loaded_keeps_the_stored_ones)
{
    giGridWidth = 4;
    savePrefs();
    deletePrefs();
    resetGlobalsForTesting();

    EXPECT_EQ(terminateChild(false), 0);
    EXPECT_EQ(logText().find("Saving settings before stopping"), std::string::npos);

    loadPrefs();
    EXPECT_EQ(giGridWidth, 4);
}

} // namespace
