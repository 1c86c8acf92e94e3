#include "app/Scheduler.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/PipelineGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the scheduler thread for a while in a temporary directory holding
// the given catalogue, then asks it to exit; returns the log.
class SchedulerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("vistaro-sched-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        setenv("VISTARO_SETTINGS_DB", (dir / "settings.db").c_str(), 1);
        Log::resetForTests();
        Log::setDestination("vx.log");
        reopenPipeline();
        bUpdate = false;
    }
    void TearDown() override
    {
        Log::resetForTests();
        fs::current_path(old);
        fs::remove_all(dir);
        unsetenv("VISTARO_SETTINGS_DB");
        resetGlobals();
    }

    std::string runFor(std::chrono::milliseconds time)
    {
        pthread_t thread;
        EXPECT_EQ(pthread_create(&thread, nullptr, mainThread, nullptr), 0);
        std::this_thread::sleep_for(time);
        bExit = true;
        pthread_join(thread, nullptr);
        std::ifstream in("vx.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static size_t passes(const std::string& log)
    {
        size_t n = 0;
        for (size_t at = log.find(": .\n"); at != std::string::npos; at = log.find(": .\n", at + 1))
            ++n;
        return n;
    }

    fs::path old, dir;
};

TEST_F(SchedulerRun, empty_catalogue_rests_between_passes)
{
    {
        std::ofstream("image.dat") << "1.000000\n";
    }
    std::string log = runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(icCams, 0);
    EXPECT_LE(passes(log), 3u) << "passes must wait, not spin";
    EXPECT_EQ(log.find("showURLThread starting"), std::string::npos);
    EXPECT_NE(log.find("Vistaro main thread stopping"), std::string::npos);
}

TEST_F(SchedulerRun, no_slots_means_no_downloads_and_lists_untouched)
{
    {
        std::ofstream f("image.dat");
        f << "1.000000\n";
        f << "Harbour\nhttp://127.0.0.1:9/a.jpg\nhttp://127.0.0.1:9/a.html\n1.000000\n";
    }
    auto before = fs::last_write_time("image.dat");
    giPoolSize = 0;
    giStartIndex = 5; // past the end: back to the first camera
    std::string log = runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(icCams, 1);
    EXPECT_EQ(iiCurrent, 0);
    EXPECT_LE(passes(log), 3u);
    EXPECT_EQ(log.find("showURLThread starting"), std::string::npos);
    EXPECT_EQ(fs::last_write_time("image.dat"), before) << "without updates the lists are not rewritten";
}

} // namespace
