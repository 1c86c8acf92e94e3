#include "app/Console.h"

#include "SolarLongitude.h"
#include "TempSettings.h"
#include "app/Daylight.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "tests/support/Emulation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class Console : public TempSettings {
protected:
    // Runs the console over the given input; returns what it printed.
    std::string run(const std::string& input, long* consumed = nullptr)
    {
        FILE* inFile = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), inFile);
        std::rewind(inFile);
        char* text = nullptr;
        size_t size = 0;
        FILE* outFile = open_memstream(&text, &size);
        EXPECT_EQ(handleConsole(nullptr, inFile, outFile), nullptr);
        if (consumed) *consumed = std::ftell(inFile);
        std::fclose(inFile);
        std::fclose(outFile);
        std::string out(text, size);
        std::free(text);
        return out;
    }
};

TEST_F(Console, grid_width_is_brought_into_range)
{
    struct {
        const char* line;
        int width;
    } cases[] = {
        { "g7\n", 4 },
        { "g4\n", 4 },
        { "g2\n", 2 },
        { "g1\n", 1 },
        { "g0\n", 1 },
        { "g-3\n", 1 },
        { "g\n", 1 },
        { "g99999999999999999999\n", 4 },
        { "g3 and more\n", 3 },
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.line);
        giGridWidth = 2;
        bNext = false;
        std::string out = run(c.line);
        EXPECT_EQ(giGridWidth.load(), c.width);
        EXPECT_TRUE(bNext.load()) << "the next picture uses the new grid at once";
        EXPECT_EQ(out, std::string("Command: ") + c.line + "New grid width: " + std::to_string(c.width) + "\n");
    }
}

TEST_F(Console, first_character_selects_the_command)
{
    struct {
        const char* line;
        bool next;
    } cases[] = {
        { "n\n", true },
        { "next\n", true },
        { "N\n", false },
        { "x\n", false },
        { "\n", false },
        { " n\n", false },
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.line);
        bNext = false;
        giGridWidth = 2;
        EXPECT_EQ(run(c.line), std::string("Command: ") + c.line);
        EXPECT_EQ(bNext.load(), c.next);
        EXPECT_EQ(giGridWidth.load(), 2);
        EXPECT_FALSE(bExit.load());
    }
}

TEST_F(Console, quit_sets_exit_and_reads_no_further_line)
{
    long consumed = 0;
    std::string out = run("x\nq\nn\ng3\n", &consumed);
    EXPECT_EQ(out, "Command: x\nCommand: q\nExiting...\n");
    EXPECT_TRUE(bExit.load());
    EXPECT_FALSE(bNext.load());
    EXPECT_EQ(giGridWidth.load(), 1);
    EXPECT_EQ(consumed, 4);
}

TEST_F(Console, end_of_input_ends_without_acting_again)
{
    EXPECT_EQ(run(""), "");
    // The last line without its newline is still a command, and only once.
    giGridWidth = 1;
    EXPECT_EQ(run("g3"), "Command: g3New grid width: 3\n");
    EXPECT_FALSE(bExit.load());
}

TEST_F(Console, rest_of_an_overlong_line_is_not_a_command)
{
    std::string line = std::string(300, 'x') + "q\n";
    std::string out = run(line + "g2\n");
    EXPECT_FALSE(bExit.load());
    EXPECT_EQ(giGridWidth.load(), 2);
    EXPECT_EQ(out, "Command: " + std::string(255, 'x') + "Command: g2\nNew grid width: 2\n");
}

TEST_F(Console, save_stores_settings_and_position)
{
    loadPrefs();
    iiCurrent = 9;
    giDelaySeconds = 12;
    run("s\n");
    EXPECT_EQ(giStartIndex.load(), 9);

    resetGlobalsForTesting();
    loadPrefs();
    EXPECT_EQ(giStartIndex.load(), 9);
    EXPECT_EQ(giDelaySeconds.load(), 12);
}

TEST_F(Console, help_prints_the_usage_text)
{
    testing::internal::CaptureStdout();
    std::string out = run("h\n");
    std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Command: h\n");
    EXPECT_NE(usage.find("Console commands:g#: set the grid width 1-4"), std::string::npos);
}

TEST_F(Console, r_prints_the_health_report_with_passwords_masked)
{
    openCameraHealth("");
    publishCatalogue({ { "Harbour Cam", "http://cam:secret@127.0.0.1:1/a.jpg" } });
    HealthRecord r;
    r.url = "http://cam:secret@127.0.0.1:1/a.jpg";
    r.lastAttempt = 1;
    r.consecutiveFailures = 2;
    r.lastMessage = "Could not connect";
    cameraHealth().put(r);
    std::string out = run("r\n");
    EXPECT_NE(out.find("Harbour Cam"), std::string::npos) << out;
    EXPECT_NE(out.find("failing"), std::string::npos) << out;
    EXPECT_NE(out.find("Could not connect"), std::string::npos) << out;
    EXPECT_NE(out.find("http://cam:***@127.0.0.1:1/a.jpg"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << "a password is never printed";
    publishCatalogue({});
    openCameraHealth("");
}

// With daylight rotation on, a camera held back for its night says so, with
// its morning in its own solar time and the wait until then.
TEST_F(Console, r_says_night_until_the_morning_for_a_camera_in_its_night)
{
    openCameraHealth("");
    publishCatalogue({ { "Noon Cam", "http://127.0.0.1:1/noon.jpg", longitudeAtSolarHour(12) },
                       { "Midnight Cam", "http://127.0.0.1:1/midnight.jpg", longitudeAtSolarHour(0) } });
    bDaylight = true;
    std::string out = run("r\n");
    auto line = [&](const std::string& name) { return out.substr(out.find(name), out.find('\n', out.find(name)) - out.find(name)); };
    ASSERT_NE(out.find("Midnight Cam"), std::string::npos) << out;
    EXPECT_NE(line("Midnight Cam").find(" night "), std::string::npos) << out;
    EXPECT_NE(line("Midnight Cam").find("night until 07:00"), std::string::npos) << out;
    std::string midnight = line("Midnight Cam");
    EXPECT_TRUE(midnight.find("in 6 h") != std::string::npos || midnight.find("in 7 h") != std::string::npos) << out;
    EXPECT_EQ(line("Noon Cam").find("night"), std::string::npos) << out; // the camera in its day is as ever
    EXPECT_NE(out.find("1 in their night."), std::string::npos) << out;

    // The option off: nobody waits.
    bDaylight = false;
    out = run("r\n");
    EXPECT_EQ(out.find("night until"), std::string::npos) << out;
    EXPECT_EQ(out.find(" night "), std::string::npos) << out;
    resetDaylightSettings();
    publishCatalogue({});
}

} // namespace

namespace {

using ConsoleStart = Console;

TEST_F(ConsoleStart, starts_only_when_standard_input_is_open)
{
    GTEST_FLAG_SET(death_test_style, test_emulation::deathTestStyle());
    EXPECT_EXIT(
        {
            close(STDIN_FILENO);
            std::_Exit(startConsole() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    // At end of input the thread ends by itself, and nothing is requested.
    EXPECT_EXIT(
        {
            freopen("/dev/null", "r", stdin);
            bool started = startConsole();
            usleep(100000);
            std::_Exit(started && !bExit ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
