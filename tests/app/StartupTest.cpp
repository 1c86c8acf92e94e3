#include "app/Startup.h"
#include "app/Daylight.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/WebSettings.h"
#include "display/LiveSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the argument vector that main would get: the program name, the arguments, then a null
// pointer. With { "-g4" } the vector holds 3 entries and the count passed is 2. args is taken by
// value, so the strings are writable and outlive the call.
void parse(std::vector<std::string> args)
{
    std::vector<char*> argv;
    // An array rather than a literal, because argv holds pointers to writable characters.
    static char program[] = "vistaro";
    argv.push_back(program);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    parseArgs(static_cast<int>(argv.size() - 1), argv.data());
}

// What the parent learns about a child. A status of -1 means that it did not end by exiting, for
// example because a signal killed it.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs body in a child with its standard output caught, so that an option
// that exits can be seen; status 42 when body returned.
template <typename Body>
Outcome runInChild(Body body)
{
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    // The child works on a copy of the globals, so settings changed by body are not seen by the
    // parent; status and output are all that comes back.
    pid_t pid = fork();
    if (pid == 0) {
        // From here on, what body prints to descriptor 1 goes into the pipe.
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        body();
        // _exit does not flush stdio buffers, so text still held there would be lost without this
        // call.
        std::fflush(stdout);
        // Ends the child here, so that it does not go on to run the remaining tests. 42 tells a
        // body that returned from one that called exit(0).
        _exit(42);
    }
    // The parent has to give up its own copy of the write end. While that stays open, read never
    // reports end of file and the loop below would hang after the child is gone.
    close(pipefd[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid. The other way round, a child printing more than the pipe
    // can hold would block in its write while the parent waits for it to end.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        o.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// Runs parseArgs in a child.
Outcome parseInChild(std::vector<std::string> args)
{
    return runInChild([&] { parse(args); });
}

class ParseArgs : public ::testing::Test {
protected:
    // Reset on both sides of a test: before it, to start from the initial values, and after it, so
    // that other tests in this process do not inherit its options.
    void SetUp() override { resetGlobalsForTesting(); }
    void TearDown() override { resetGlobalsForTesting(); }
};

TEST_F(ParseArgs, no_arguments_change_nothing)
{
    // These initial values (grid 1, delay 30, pool 2) are what the tables below expect when an
    // option is refused.
    parse({});
    EXPECT_EQ(giGridWidth, 1);
    EXPECT_EQ(giDelaySeconds, 30);
    EXPECT_EQ(giPoolSize, 2);
    EXPECT_TRUE(bUpdate);
}

TEST_F(ParseArgs, numeric_options_follow_their_ranges)
{
    // The grid takes 1 to 4, so 0, 5, -1 and a missing number leave it at 1. The delay and the
    // pool read a missing number as 0, and -dx gives 0 as well, while a negative number keeps the
    // initial 30 or 2.
    struct Case {
        const char* arg;
        std::atomic<int>* target;
        int expected;
    } cases[] = {
        { "-g4", &giGridWidth, 4 },
        { "-g0", &giGridWidth, 1 },
        { "-g5", &giGridWidth, 1 },
        { "-g-1", &giGridWidth, 1 },
        { "-g", &giGridWidth, 1 },
        { "-d", &giDelaySeconds, 0 },
        { "-d-5", &giDelaySeconds, 30 },
        { "-d7", &giDelaySeconds, 7 },
        { "-dx", &giDelaySeconds, 0 },
        { "-o12", &giStartIndex, 12 },
        { "-o-1", &giStartIndex, 0 },
        { "-t", &giPoolSize, 0 },
        { "-t5", &giPoolSize, 5 },
        { "-t-2", &giPoolSize, 2 },
    };
    for (const Case& c : cases) {
        // Rows share their targets: without the reset, the 4 set by -g4 would still be there when
        // -g0 expects 1.
        resetGlobalsForTesting();
        parse({ c.arg });
        EXPECT_EQ(c.target->load(), c.expected) << c.arg;
    }
}

// A huge pool would not fit in memory, or take minutes to set up: it is
// held to the named maximum, and the cap is logged.
TEST_F(ParseArgs, download_threads_are_capped)
{
    // The process id in the name keeps test programs running at the same time from sharing one
    // log.
    fs::path log = fs::temp_directory_path() / ("vistaro-cap-" + std::to_string(getpid()) + ".log");
    fs::remove(log);
    Log::resetForTesting();
    Log::setDestination(log.c_str());
    // 64 is itself allowed and passes without a message; 65 is the first value to be cut.
    // 2000000000 still fits a 32-bit int, but the last row, with 20 digits, does not even fit 64
    // bits and must still end at the cap.
    const struct {
        const char* arg;
        int expected;
        bool logged;
    } cases[] = {
        { "-t64", kMaxDownloadThreads, false },
        { "-t65", kMaxDownloadThreads, true },
        { "-t100000000", kMaxDownloadThreads, true },
        { "-t2000000000", kMaxDownloadThreads, true },
        { "-t99999999999999999999", kMaxDownloadThreads, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        resetGlobalsForTesting();
        // Empties the log, so that the message from the -t65 row cannot stand in for one missing
        // in a later row.
        std::ofstream(log, std::ios::trunc).close();
        parse({ c.arg });
        EXPECT_EQ(giPoolSize, c.expected);
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares in both directions: the message has to be there for the capped rows and has to
        // be absent for -t64.
        EXPECT_EQ(text.find("Download threads limited to 64") != std::string::npos, c.logged) << text;
    }
    Log::resetForTesting();
    fs::remove(log);
}

TEST_F(ParseArgs, switches_set_clear_or_ignore)
{
    // A '+' after the letter sets the switch and a '-' clears it. The rows -ax, -sx and s+ expect
    // the initial value, which is true for the aspect ratio and false for stretching.
    struct Case {
        const char* arg;
        std::atomic<bool>* target;
        bool expected;
    } cases[] = {
        { "-a-", &bKeepAspectRatio, false }, { "-ax", &bKeepAspectRatio, true }, { "-s+", &bStretchToDesktop, true }, { "-sx", &bStretchToDesktop, false }, { "-l+", &bShowCameraURL, true }, { "-n-", &bShowCameraName, false }, { "-u-", &bUpdate, false }, { "-v-", &bSaveDownloadedImages, false }, { "-m-", &bSmoothEnlargedImages, false }, { "-x+", &bDatedFilenames, true }, { "s+", &bStretchToDesktop, false }, // no leading '-': ignored
    };
    for (const Case& c : cases) {
        resetGlobalsForTesting();
        parse({ c.arg });
        EXPECT_EQ(c.target->load(), c.expected) << c.arg;
    }
}

TEST_F(ParseArgs, listed_but_unhandled_letters_change_nothing)
{
    // Covers letters without a setting behind them, a '-' with no letter after it, and g4 without
    // its '-', which must not be taken for -g4.
    parse({ "-c+", "-e+", "-r+", "-z9", "-", "g4" });
    EXPECT_EQ(giGridWidth, 1);
    EXPECT_FALSE(bStretchToDesktop);
}

TEST_F(ParseArgs, options_apply_in_order)
{
    // The last option for a setting wins, so the grid ends at 3 and stretching ends off.
    parse({ "-g2", "-g3", "-s+", "-s-" });
    EXPECT_EQ(giGridWidth, 3);
    EXPECT_FALSE(bStretchToDesktop);
}

TEST_F(ParseArgs, help_and_invalid_m_x_print_usage_and_exit_zero)
{
    // Unlike -ax, the letters m and x without a valid sign lead to the usage text. The last row
    // shows that options before -h do not keep it from exiting.
    for (auto args : std::vector<std::vector<std::string>> { { "-h" }, { "-mx" }, { "-xx" }, { "-m" }, { "-g2", "-h", "-mx" } }) {
        Outcome o = parseInChild(args);
        // Had parseArgs returned instead of exiting, the status would be 42.
        EXPECT_EQ(o.status, 0) << args[0];
        EXPECT_NE(o.out.find("\nUsage:\n  Vistaro <options>\n"), std::string::npos) << args[0];
    }
    // -ax is ignored and parsing goes on to the end.
    EXPECT_EQ(parseInChild({ "-ax", "-sx" }).status, 42);
}

TEST_F(ParseArgs, long_options_change_nothing)
{
    // A second '-' must not be skipped: --g4 read as -g4 would make the grid 4. This runs in the
    // test process itself, so --version and --help have to be passed over here without exiting;
    // handleInformationOptions is what answers them.
    parse({ "--g4", "--d5", "--version", "--help", "--" });
    EXPECT_EQ(giGridWidth, 1);
    EXPECT_EQ(giDelaySeconds, 30);
}

TEST_F(ParseArgs, daylight_options_switch_and_set_the_window)
{
    resetDaylightSettings();
    parse({ "--daylight" });
    EXPECT_TRUE(bDaylight.load());
    parse({ "--daylight-" });
    EXPECT_FALSE(bDaylight.load());
    parse({ "--daylight+", "--daylight-hours=22:00-6:30" });
    EXPECT_TRUE(bDaylight.load());
    EXPECT_EQ(daylightHoursText(), "22:00-06:30");
    resetDaylightSettings();
}

TEST_F(ParseArgs, live_options_switch_and_set_the_cells)
{
    resetLiveSettings();
    EXPECT_TRUE(bLive.load());
    EXPECT_EQ(giLiveCells, 4);
    parse({ "--live-" });
    EXPECT_FALSE(bLive.load());
    parse({ "--live", "--live-cells=16" });
    EXPECT_TRUE(bLive.load());
    EXPECT_EQ(giLiveCells, 16);
    parse({ "--live-", "--live+", "--live-cells=1" });
    EXPECT_TRUE(bLive.load());
    EXPECT_EQ(giLiveCells, 1);
    resetLiveSettings();
}

// A bad daylight or live option is said on standard error, and the viewer
// does not start (status 2) rather than run with settings nobody asked for.
TEST_F(ParseArgs, bad_long_options_say_what_is_wrong_and_stop)
{
    struct Case {
        const char* arg;
        const char* says;
    } cases[] = {
        { "--daylight-hours=25:00-07:00", "25:00 is not a time of day" },
        { "--daylight-hours=07:00", "HH:MM-HH:MM" },
        { "--daylight-hours=07:00-07:00", "starts and ends at the same time" },
        { "--daylight-hours", "--daylight-hours=HH:MM-HH:MM" },
        { "--daylight-hours=", "HH:MM-HH:MM" },
        { "--daylightx", "unknown option" },
        { "--live-cells=0", "N from 1 to 16" },
        { "--live-cells=17", "N from 1 to 16" },
        { "--live-cells=4x", "N from 1 to 16" },
        { "--live-cells=", "N from 1 to 16" },
        { "--live-cells", "--live-cells=N" },
        { "--live-cells=99999999999999999999", "N from 1 to 16" },
    };
    for (const Case& c : cases) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipefd[1], 2);
            close(pipefd[0]);
            parse({ "-g2", c.arg });
            _exit(42);
        }
        close(pipefd[1]);
        std::string err;
        char buf[512];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            err.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.arg;
        EXPECT_NE(err.find(std::string("vistaro: ") + c.arg + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.arg << ": " << err;
    }
    EXPECT_EQ(daylightHoursText(), "07:00-19:00");
    EXPECT_EQ(giLiveCells, 4);
}

TEST_F(ParseArgs, web_options_move_switch_off_and_name_hosts)
{
    // All three settings are checked for a row, so an option that changes the wrong one is
    // noticed. Ports run from 1 to 65535, which refuses 0 and 65536, and an IPv6 address needs
    // brackets. --web- keeps the port given before it, and a later --web= switches the server on
    // again.
    struct Case {
        std::vector<std::string> args;
        bool enabled;
        const char* listen;
        const char* hosts;
    } cases[] = {
        { {}, true, "8080", "" },
        { { "--web=9000" }, true, "9000", "" },
        { { "--web=127.0.0.1:8081" }, true, "127.0.0.1:8081", "" },
        { { "--web=[::1]:8082" }, true, "[::1]:8082", "" },
        { { "--web-" }, false, "8080", "" },
        { { "--web-", "--web=8083" }, true, "8083", "" },
        { { "--web=8083", "--web-" }, false, "8083", "" },
        // Refused values change nothing.
        { { "--web=0" }, true, "8080", "" },
        { { "--web=65536" }, true, "8080", "" },
        { { "--web=host.example:80" }, true, "8080", "" },
        { { "--web=1.2.3.4:" }, true, "8080", "" },
        { { "--web=::1:80" }, true, "8080", "" },
        { { "--web=" }, true, "8080", "" },
        { { "--webx" }, true, "8080", "" },
        { { "--web-host=tv" }, true, "8080", "tv" },
        { { "--web-host=tv", "--web-host=tv.lan" }, true, "8080", "tv,tv.lan" },
        { { "--web-host=bad name" }, true, "8080", "" },
        { { "--web-host=a,b" }, true, "8080", "a,b" },
        { { "--web-host=" }, true, "8080", "" },
        { { "--web-host=x/y" }, true, "8080", "" },
    };
    for (const Case& c : cases) {
        resetGlobalsForTesting();
        parse(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(bWebEnabled, c.enabled) << what;
        EXPECT_STREQ(gaszWebListen, c.listen) << what;
        EXPECT_STREQ(gaszWebHosts, c.hosts) << what;
    }
    // Names given on the command line replace the stored ones.
    std::snprintf(gaszWebHosts, sizeof gaszWebHosts, "%s", "stored");
    // Two --web-host options on one command line are joined, as in tv,tv.lan above, but they are
    // not added to a stored list: the result is not "stored,given".
    parse({ "--web-host=given" });
    EXPECT_STREQ(gaszWebHosts, "given");
}

// Runs handleInformationOptions in a child; status 42 when it returned.
Outcome informationInChild(std::vector<std::string> args)
{
    std::vector<char*> argv;
    static char program[] = "vistaro";
    argv.push_back(program);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The lambda may capture argv by reference, because runInChild has collected the child before
    // it returns and the vector is still alive until then.
    return runInChild([&] { handleInformationOptions(static_cast<int>(argv.size() - 1), argv.data()); });
}

TEST(InformationOptions, version_and_help_print_and_exit_zero)
{
    Outcome version = informationInChild({ "-g2", "--version", "-h" });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("vistaro ") + VISTARO_VERSION + "\n");

    Outcome help = informationInChild({ "-g2", "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\nUsage:\n  Vistaro <options>\n"), std::string::npos);
    // The long options follow the usage text.
    EXPECT_NE(help.out.find("quit\nLong options:\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  --daylight-hours=HH:MM-HH:MM: "), std::string::npos) << help.out;

    // Anything else goes on to the start-up: close names, "--", short options.
    EXPECT_EQ(informationInChild({ "--versions", "-version", "--", "-h", "-mx" }).status, 42);
}

// Pins the usage text character by character, apart from its title line, which must merely not be
// empty. A change to the option list has to be made here too.
TEST(Usage, text_after_the_title_is_exact)
{
    Outcome o = parseInChild({ "-h" });
    std::string expected = "\n"
                           "Usage:\n"
                           "  Vistaro <options>\n"
                           "\n"
                           "Options:\n"
                           "  -a[+-]: Preserve aspect ratio on expand or not\n"
                           "  -c[+-]: Improve contrast of gridded cameras or not\n"
                           "  -d<seconds>: Delay between images in seconds\n"
                           "  -e[+-]: Enhance gridded cameras or not\n"
                           "  -g<grid_width>: Width of the camera grid, from 1 to 4\n"
                           "  -m[+-]: Smooth stretched cameras or not\n"
                           "  -o<image index offset>: The offset from the start of the image list\n"
                           "  -r[+-]: Sharpen gridded cameras or not\n"
                           "  -s[+-]: Controls stretching of single image\n"
                           "  -t<thread_count>: Sets the number of simultaneous download threads\n"
                           "  -u[+-]: Controls camera list updating\n"
                           "  -v[+-]: Save downloaded camera images or not\n"
                           "  -x[+-]: Add date and time to image filenames or not\n"
                           "  -h: Help\n"
                           "Console commands:g#: set the grid width 1-4n: Advance to the next cameras: Save camera list and "
                           "positionh: Show helpq: quit\n";
    size_t firstBreak = o.out.find('\n');
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_GT(firstBreak, 0u) << "title line";
    // The expected text begins with a line break of its own, so the title has to be followed by an
    // empty line.
    EXPECT_EQ(o.out.substr(firstBreak + 1), expected);
}

// Gives a test two directories: dir, where the program is started, and parent, which takes the
// place of /tmp. Both names carry the process id.
class WriteAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalsForTesting();
        // Remembered before the move into dir, so that TearDown can go back.
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("vistaro-wa-" + std::to_string(getpid()));
        parent = fs::temp_directory_path() / ("vistaro-wa-tmp-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left, because the tests count
        // entries and expect fresh directories.
        fs::remove_all(dir);
        fs::remove_all(parent);
        fs::create_directories(dir);
        fs::create_directories(parent);
        // The per-user directory lives under a /tmp of the test's own.
        setLimitedStorageParentForTesting(parent.c_str());
        fs::current_path(dir);
        // The log lies beside parent, not in it: tests count the entries of parent, and one of
        // them deletes it between rows.
        log = parent.string() + ".log";
        Log::resetForTesting();
        Log::setDestination(log.c_str());
    }
    // The order matters: the process leaves dir before dir is deleted, as it would otherwise be
    // left in a directory that no longer exists.
    void TearDown() override
    {
        Log::resetForTesting();
        fs::remove(log);
        fs::current_path(old);
        setLimitedStorageParentForTesting(nullptr);
        fs::remove_all(dir);
        fs::remove_all(parent);
        resetGlobalsForTesting();
    }
    // Root ignores permission bits, so make the test file impossible to
    // create another way: a directory of that name cannot be opened "w+".
    void makeStartDirectoryUnwritable() { fs::create_directory(dir / "tmp-test.txt"); }
    // One start: back in the start directory, then the check.
    fs::path start()
    {
        // An earlier start may have moved the process into the per-user directory, where the check
        // would succeed and prove nothing. The flag is cleared for the same reason, so that its
        // value comes from this check.
        fs::current_path(dir);
        bLimitedStorageMode = false;
        checkWriteAccess();
        return fs::current_path();
    }
    // Counts the direct entries; directory_iterator leaves out "." and ".." and does not go into
    // subdirectories.
    size_t entriesOf(const fs::path& p) { return std::distance(fs::directory_iterator(p), fs::directory_iterator()); }
    std::string logText()
    {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Uses lstat so that a symbolic link is seen as a link and fails the directory check, even if
    // it points to a private directory. The mask 0777 leaves just the permission bits to compare.
    static void expectPrivate(const fs::path& p)
    {
        struct stat st { };
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    fs::path old, dir, parent;
    std::string log;
};

TEST_F(WriteAccess, writable_directory_keeps_working_directory)
{
    checkWriteAccess();
    EXPECT_FALSE(bLimitedStorageMode);
    EXPECT_EQ(fs::current_path(), dir);
    // The check leaves its test file behind in a directory that can be written.
    EXPECT_TRUE(fs::exists(dir / "tmp-test.txt"));
    // No per-user directory is made as long as it is not needed.
    EXPECT_EQ(entriesOf(parent), 0u);
}

TEST_F(WriteAccess, the_per_user_directory_is_under_tmp_by_default)
{
    // A null parent brings back the default. Just the name is asked for here, so nothing is
    // created in the real /tmp.
    setLimitedStorageParentForTesting(nullptr);
    EXPECT_EQ(sharedLimitedStorageDirectory(), "/tmp/vistaro-" + std::to_string(geteuid()));
}

TEST_F(WriteAccess, unwritable_directory_moves_into_the_per_user_directory)
{
    makeStartDirectoryUnwritable();
    EXPECT_FALSE(currentDirectoryIsWritable());
    fs::path now = start();
    EXPECT_TRUE(bLimitedStorageMode);
    EXPECT_EQ(now, parent / ("vistaro-" + std::to_string(geteuid())));
    // The reported directory and the actual working directory have to agree.
    EXPECT_EQ(now.string(), limitedStorageDirectory());
    expectPrivate(now);

    // What is written from now on lands there, not in the start directory.
    std::FILE* f = std::fopen("tmp-full.img", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(now / "tmp-full.img"));
    EXPECT_FALSE(fs::exists(dir / "tmp-full.img"));
}

// Restarts reuse one directory: the last run's files are found again and
// no directory is left behind per start.
TEST_F(WriteAccess, every_start_reuses_the_same_directory)
{
    makeStartDirectoryUnwritable();
    fs::path first = start();
    // Stands for a picture saved by an earlier run; it has to survive the three further starts
    // below.
    std::ofstream(first / "tmp.0003.img") << "last run's picture";
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(start(), first);
    // One entry after four starts: the directory was reused, not made anew.
    EXPECT_EQ(entriesOf(parent), 1u);
    EXPECT_TRUE(fs::exists(first / "tmp.0003.img"));
    EXPECT_EQ(logText().find("Not using"), std::string::npos);
}

// A name that is not a private directory of this user (made by someone
// else, or opened to others) is never used: a fresh private directory is
// made instead, and the log says why.
TEST_F(WriteAccess, an_unsafe_per_user_name_is_not_used)
{
    makeStartDirectoryUnwritable();
    fs::path shared = sharedLimitedStorageDirectory();
    fs::path elsewhere = parent / "elsewhere";
    // make puts something unsuitable at the per-user name, and why is the reason that the log must
    // give for it.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        { "open to others", [&] { fs::create_directory(shared); chmod(shared.c_str(), 0755); }, "other users have access to it" },
        { "a link to a private directory", [&] { fs::create_directory(elsewhere); chmod(elsewhere.c_str(), 0700); fs::create_directory_symlink(elsewhere, shared); }, "it is a symbolic link" },
        { "a file", [&] { std::ofstream(shared) << "x"; }, "it is not a directory" },
        { "another user's", [&] { fs::create_directory(shared); chmod(shared.c_str(), 0700); if (chown(shared.c_str(), geteuid() == 0 ? 65534 : 0, 0) != 0) fs::remove(shared); }, "it belongs to another user" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes both the object placed by the previous row and the replacement directory made
        // because of it.
        fs::remove_all(parent);
        fs::create_directories(parent);
        c.make();
        // symlink_status looks at the name itself, not at what a link points to. In the last row a
        // user who may not change the owner removes the directory again, which leads to the skip.
        if (!fs::exists(fs::symlink_status(shared)))
            continue; // could not be made here (not root)
        std::ofstream(log, std::ios::trunc).close();
        fs::path now = start();
        EXPECT_TRUE(bLimitedStorageMode);
        // The replacement has another name but lies in the same parent, and it must be as private
        // as the usual one.
        EXPECT_NE(now, shared);
        EXPECT_EQ(now.parent_path(), parent);
        EXPECT_EQ(now.string(), limitedStorageDirectory());
        expectPrivate(now);
        EXPECT_NE(logText().find("Not using " + shared.string() + ": " + c.why), std::string::npos) << logText();
        // In the link row, a test file here would mean that the check had written through the
        // link.
        EXPECT_FALSE(fs::exists(elsewhere / "tmp-test.txt"));
    }
}

} // namespace
