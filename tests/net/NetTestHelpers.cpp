/*
 * Gives the net tests scoped changes to shared settings, a child process without a network, file
 * reading and dates counted back from today. The log is off for the whole test program; a
 * LogCapture sends it to a file in its own directory and turns it off again, and a DownloadTimeout
 * changes and restores the shared time-out in the same way. Both rely on their scope, so
 * overlapping ones must end in reverse order. The HTTP date text is built from the local noon that
 * the other date helper works out.
 */
#include "tests/net/NetTestHelpers.h"

#include "core/Log.h"
#include "net/HTTPConnection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

LogCapture::LogCapture()
{
    Log::resetForTesting();
    Log::setDestination(m_dir.file("test.log").c_str());
}

LogCapture::~LogCapture()
{
    Log::resetForTesting();
    Log::disable();
}

namespace {

// As in a normal run the log is off, so tests that do not capture it leave
// no default.log behind; LogCapture switches it on for its own test.
class LogOff : public ::testing::Environment {
public:
    void SetUp() override { Log::disable(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the object.
const auto* const kLogOff = ::testing::AddGlobalTestEnvironment(new LogOff);

} // namespace

std::string LogCapture::text() const
{
    return readFile(m_dir.file("test.log"));
}

DownloadTimeout::DownloadTimeout(int seconds)
    : m_saved(HTTPConnection::iDownloadTimeout.load())
{
    HTTPConnection::iDownloadTimeout = seconds;
}

DownloadTimeout::~DownloadTimeout()
{
    HTTPConnection::iDownloadTimeout = m_saved;
}

int runWithoutNetwork(const std::function<int()>& check)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // 255 is kept for a namespace that cannot be made and reaches the caller as -1. An exit
        // status holds only eight bits, so check must return 0 to 254; 256 would arrive as 0.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(255);
        _exit(check());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#include "tests/net/DateTestHelpers.h"

#include <cstdio>

std::time_t localNoonDaysAgo(int daysAgo)
{
    std::time_t now = std::time(nullptr);
    std::tm t {};
    localtime_r(&now, &t);
    // The day may become zero or negative; mktime carries it into the month before. From 2 March,
    // three days back is day -1, which is 27 February in a common year.
    t.tm_mday -= daysAgo;
    t.tm_hour = 12;
    t.tm_min = 0;
    t.tm_sec = 0;
    // Lets mktime find out whether daylight saving time applies on that day, which may differ from
    // today.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string httpDateDaysAgo(int daysAgo, bool rfc850)
{
    static const char* const shortDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const longDays[] = { "Sunday", "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t when = localNoonDaysAgo(daysAgo);
    std::tm t {};
    localtime_r(&when, &t);
    char text[64];
    if (rfc850)
        std::snprintf(text, sizeof text, "%s, %02d-%s-%02d 12:00:00 GMT", longDays[t.tm_wday], t.tm_mday,
                      months[t.tm_mon], t.tm_year % 100);
    else
        std::snprintf(text, sizeof text, "%s, %02d %s %d 12:00:00 GMT", shortDays[t.tm_wday], t.tm_mday,
                      months[t.tm_mon], t.tm_year + 1900);
    return text;
}

void localToday(int* day, int* month, int* year)
{
    std::time_t now = std::time(nullptr);
    std::tm t {};
    localtime_r(&now, &t);
    *day = t.tm_mday;
    *month = t.tm_mon + 1;
    *year = t.tm_year + 1900;
}
