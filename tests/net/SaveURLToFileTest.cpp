#include "net/SaveURLToFile.h"

#include "net/HTTPConnection.h"
#include "tests/net/DateTestHelpers.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Takes a month from 1 to 12. Century years are leap only when divisible by 400, so February has
// 28 days in 1900 and 29 in 2000.
int daysInMonth(int month, int year)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

TEST(JulianFromDMY, consecutive_days_give_consecutive_numbers)
{
    // Seeded with the day before the loop's first date, so 1 January 1583 is checked like the
    // others and the comparison crosses each month and year end up to 2100.
    int previous = JulianFromDMY(31, 12, 1582);
    for (int year = 1583; year <= 2100; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= daysInMonth(month, year); ++day) {
                int j = JulianFromDMY(day, month, year);
                ASSERT_EQ(j, previous + 1) << day << "." << month << "." << year;
                previous = j;
            }
}

TEST(JulianFromDMY, fixed_points)
{
    // Midnight at the start of 1 January 2000 is Julian date 2451544.5, and the function gives its
    // whole part.
    EXPECT_EQ(JulianFromDMY(1, 1, 2000), 2451544);
    EXPECT_EQ(JulianFromDMY(1, 3, 2027) - JulianFromDMY(28, 2, 2027), 1);
    // 2028 is a leap year, so 29 February lies between the two dates and the difference is 2,
    // against 1 in 2027.
    EXPECT_EQ(JulianFromDMY(1, 3, 2028) - JulianFromDMY(28, 2, 2028), 2);
    EXPECT_EQ(JulianFromDMY(1, 4, 2026) - JulianFromDMY(31, 3, 2026), 1);
    EXPECT_EQ(JulianFromDMY(1, 1, 2027) - JulianFromDMY(31, 12, 2026), 1);
    // The Gregorian calendar follows 4 October 1582 with 15 October.
    EXPECT_EQ(JulianFromDMY(15, 10, 1582) - JulianFromDMY(4, 10, 1582), 1);
}

TEST(JulianFromDMY, trunc_goes_toward_zero)
{
    // The negative cases tell truncation from rounding down: -1.7 must give -1, where a floor
    // would give -2. The value 2451544.5 is exactly representable as a float, so its half really
    // reaches the function.
    const struct {
        float x;
        int expected;
    } cases[] = { { 1.7f, 1 }, { -1.7f, -1 }, { 0.0f, 0 }, { -0.2f, 0 }, { 5.0f, 5 }, { 2451544.5f, 2451544 } };
    for (const auto& c : cases)
        EXPECT_EQ(daycount::trunc(c.x), c.expected) << c.x;
}

class SaveURLToFileTest : public ::testing::Test {
protected:
    // Serves one image with the given Last-Modified (none when empty) and
    // downloads it; the outcome lands in result and message.
    void download(const std::string& lastModified, int maxAge)
    {
        // No Content-Length is sent, so the body ends when the connection does. A failed ASSERT in
        // here leaves only this helper, and the calling test goes on with the earlier result.
        std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n";
        if (!lastModified.empty())
            head += "Last-Modified: " + lastModified + "\r\n";
        FaultServer server;
        ASSERT_TRUE(server.start(FaultServer::reply(head + "\r\n" + kImage)));
        result = SaveURLToFile(server.url("/cam.jpg").c_str(), target().c_str(), maxAge, message, sizeof message);
    }
    std::string target() const { return dir.file("tmp.0001.img"); }

    static constexpr const char* kImage = "\xff\xd8 not really a jpeg \xff\xd9";
    TempDir dir { "vistaro-saveurl" };
    LogCapture log;
    // Matches none of the codes the tests expect, so a download that never ran can't pass for a
    // success.
    int result = -1;
    char message[512];
};

TEST_F(SaveURLToFileTest, age_against_maximum)
{
    // With a maximum of 2 days the limit itself still passes: age 2 gives 0 and age 3 gives 20. A
    // date 5 days ahead has a negative age and counts as fresh.
    const struct {
        int daysAgo;
        int expected;
    } cases[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 20 }, { 40, 20 }, { -5, 0 } };
    for (const auto& c : cases) {
        for (bool rfc850 : { false, true }) {
            std::string date = httpDateDaysAgo(c.daysAgo, rfc850);
            SCOPED_TRACE(date);
            // The previous round may have left an image here, which would break the check that a
            // refused download leaves nothing to read.
            std::remove(target().c_str());
            download(date, 2);
            EXPECT_EQ(result, c.expected);
            if (c.expected == 0) {
                EXPECT_STREQ(message, "File downloaded OK");
                EXPECT_EQ(readFile(target()), kImage);
            } else {
                EXPECT_EQ(std::string(message), "Camera Image is too old (" + std::to_string(c.daysAgo) + " days old)");
                EXPECT_EQ(readFile(target()), "");
            }
        }
    }
}

TEST_F(SaveURLToFileTest, date_forms)
{
    int d, m, y;
    localToday(&d, &m, &y);
    int today = JulianFromDMY(d, m, y);
    // Two-digit years turn over between 74 and 75: 74 is read as 2074 and 75 as 1975. A month name
    // that isn't recognised falls back to January, while "November" is still taken as month 11.
    const struct {
        const char* value;
        int day, month, year;
    } cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", 6, 11, 1994 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", 6, 11, 1994 },
        { "Sat, 01-Jan-05 00:00:00 GMT", 1, 1, 2005 },
        { "Mon, 01-Jan-74 00:00:00 GMT", 1, 1, 2074 },
        { "Wed, 01-Jan-75 00:00:00 GMT", 1, 1, 1975 },
        { "Sun, 06 nov 1994 08:49:37 GMT", 6, 1, 1994 }, // month names are case-sensitive
        { "Sun, 06 Xyz 1994 08:49:37 GMT", 6, 1, 1994 },
        { "Sun, 06 November 1994 08:49:37 GMT", 6, 11, 1994 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A maximum no age can meet makes the message show the age read.
        download(c.value, -1000000);
        // Even the 2074 date, whose age is a negative number of days, lies above the maximum of
        // -1000000, so each case is refused and reports its age.
        EXPECT_EQ(result, 20);
        int age = today - JulianFromDMY(c.day, c.month, c.year);
        EXPECT_EQ(std::string(message), "Camera Image is too old (" + std::to_string(age) + " days old)");
    }
}

// Years and days of any size are held to the calendar's range: a far-future
// date stays fresh, and no day number overflows.
TEST_F(SaveURLToFileTest, huge_date_fields_are_clamped)
{
    // Oversized years end up far in the future and give 0. In the two cases with a huge day the
    // year 9999 keeps the date in the future, whichever end the day is held to.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        { "Sun, 06 Nov 99999999999 08:49:37 GMT", 0 },
        { "Sun, 06 Nov 2147483647 08:49:37 GMT", 0 },
        { "Sun, 06 Nov 300000 08:49:37 GMT", 0 },
        { "Sun, 99999999999 Nov 9999 08:49:37 GMT", 0 },
        { "Sun, -99999999999 Nov 9999 08:49:37 GMT", 0 },
        { "Sun, 06 Nov -99999999999 08:49:37 GMT", 20 }, // year 0 reads as 2000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        download(c.value, 2);
        EXPECT_EQ(result, c.expected) << message;
    }
}

TEST(JulianFromDMY, extreme_inputs_stay_defined)
{
    // Converting a float outside the int range, or a NaN, to int is undefined in C++. trunc must
    // therefore settle these itself: the nearest int limit for large values and 0 for NaN.
    EXPECT_EQ(daycount::trunc(1e20f), INT_MAX);
    EXPECT_EQ(daycount::trunc(-1e20f), INT_MIN);
    EXPECT_EQ(daycount::trunc(std::nanf("")), 0);
    // Defined results (no overflow) are all that is asked here.
    JulianFromDMY(INT_MAX, INT_MAX, INT_MAX);
    JulianFromDMY(INT_MIN, INT_MIN, INT_MIN);
    // Checks that holding values to a range does not flatten the valid dates: the last day of year
    // 9999 must still come after 2000.
    EXPECT_LT(JulianFromDMY(1, 1, 2000), JulianFromDMY(31, 12, 9999));
}

TEST_F(SaveURLToFileTest, unreadable_or_missing_date_counts_as_fresh)
{
    // The empty value sends no Last-Modified header at all. The others send one that breaks off
    // before the date is complete, and that must not reject the image either.
    for (const char* value : { "", "Sun,", "Sun, 06", "Sun, 06 Nov", "garbage" }) {
        SCOPED_TRACE(value);
        download(value, 2);
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(message, "File downloaded OK");
    }
}

TEST_F(SaveURLToFileTest, failures_leave_existing_file_alone)
{
    RefusedPort refused;
    std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused.port()) + "/cam.jpg";
    // Promises 100 bytes but sends the 5 of "short" before closing, so the download must be
    // recognised as incomplete.
    FaultServer truncated;
    ASSERT_TRUE(truncated.start(FaultServer::reply("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort")));
    FaultServer negative;
    ASSERT_TRUE(negative.start(FaultServer::reply("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\npart of a picture")));
    const struct {
        std::string url;
        int expected;
        const char* message;
    } cases[] = {
        { "http:///cam.jpg", 40, "Bad URL format" },
        { "http://127.0.0.1/a\r\nHost: other", 40, "Bad URL format" },
        { refusedUrl, 30, "Could not connect" },
        { truncated.url("/cam.jpg"), 30, "Content truncated" },
        { negative.url("/cam.jpg"), 30, "Content truncated" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Written anew for each case, so that damage done by one failure can't affect the check of
        // the next.
        ASSERT_TRUE(dir.write("tmp.0001.img", "previous image"));
        result = SaveURLToFile(c.url.c_str(), target().c_str(), 2, message, sizeof message);
        EXPECT_EQ(result, c.expected);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(readFile(target()), "previous image");
        EXPECT_NE(log.text().find(c.message), std::string::npos);
    }
}

// A download of a camera while its earlier picture is being decoded (by a
// grid refresh, or a slot still on the camera): the reader goes on reading
// the earlier picture whole, and the next reader gets the new one.
TEST_F(SaveURLToFileTest, a_reader_of_the_earlier_picture_keeps_it_whole)
{
    // Far larger than one 8192-byte read, so most of the old picture is still unread when the
    // download replaces it.
    const std::string previous(100000, 'p');
    ASSERT_TRUE(dir.write("tmp.0001.img", previous));
    int reader = open(target().c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char first[10];
    // Reading 10 bytes first puts the reader in the middle of the file. An open descriptor keeps
    // referring to the old file if the name is given to a new one, whereas truncating and
    // rewriting in place would change what it reads next.
    ASSERT_EQ(read(reader, first, sizeof first), static_cast<ssize_t>(sizeof first));
    download("", 2);
    ASSERT_EQ(result, 0);
    std::string rest(first, sizeof first);
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        rest.append(buffer, static_cast<size_t>(n));
    close(reader);
    // Compared as a plain bool, because EXPECT_EQ would print both strings of up to 100000
    // characters on failure.
    EXPECT_TRUE(rest == previous) << "the reader saw " << rest.size() << " bytes of a mix";
    EXPECT_EQ(readFile(target()), kImage);
}

TEST_F(SaveURLToFileTest, unwritable_path_gives_10)
{
    // The server's answer is good, so the failure comes from the output path alone: its directory
    // "missing" was never created.
    FaultServer server;
    ASSERT_TRUE(server.start(FaultServer::reply("HTTP/1.0 200 OK\r\n\r\nimg")));
    result = SaveURLToFile(server.url("/").c_str(), dir.file("missing/tmp.0001.img").c_str(), 2, message,
                           sizeof message);
    EXPECT_EQ(result, 10);
    EXPECT_STREQ(message, "File open failed");
}

TEST_F(SaveURLToFileTest, unresolvable_host_gives_30)
{
    std::string path = target();
    // The callback reports its verdict as a number, 0 when both code and message match and 1
    // otherwise. A negative value is kept for the case where the isolated network could not be set
    // up, which skips the test.
    int check = runWithoutNetwork([&path] {
        char text[512];
        int r = SaveURLToFile("http://no-such-camera.invalid/cam.jpg", path.c_str(), 2, text, sizeof text);
        return r == 30 && std::strcmp(text, "Could not find specified address") == 0 ? 0 : 1;
    });
    if (check < 0)
        GTEST_SKIP() << "no private network namespace here; a lookup could leave the machine";
    EXPECT_EQ(check, 0);
}

TEST_F(SaveURLToFileTest, message_is_cut_to_its_buffer)
{
    FaultServer server;
    ASSERT_TRUE(server.start(FaultServer::reply("HTTP/1.0 200 OK\r\n\r\nimg")));
    char small[10];
    // Filled with a non-zero byte so that the terminator has to come from SaveURLToFile. Of "File
    // downloaded OK", 9 characters and the terminator fit in 10 bytes.
    std::memset(small, 'z', sizeof small);
    result = SaveURLToFile(server.url("/").c_str(), target().c_str(), 2, small, sizeof small);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(small, "File down");
    // A buffer of one byte has room for the terminator only, and a null buffer of size 0 gets
    // nothing. The result code must be the same in both cases.
    char one[1] = { 'z' };
    EXPECT_EQ(SaveURLToFile("http:///", target().c_str(), 2, one, 1), 40);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(SaveURLToFile("http:///", target().c_str(), 2, nullptr, 0), 40);
}

} // namespace

TEST_F(SaveURLToFileTest, conditional_request_and_not_modified_keeps_the_file)
{
    {
        std::ofstream(target(), std::ios::binary) << "earlier picture";
    }
    FaultServer server;
    ASSERT_TRUE(server.start(FaultServer::reply("HTTP/1.1 304 Not Modified\r\nETag: \"v2\"\r\n\r\n")));
    SaveURLDetails details;
    details.ifModifiedSince = "Tue, 22 Dec 2026 09:00:00 GMT";
    details.ifNoneMatch = "\"v1\"";
    result = SaveURLToFile(server.url("/cam.jpg").c_str(), target().c_str(), 2, message, sizeof message, &details);
    EXPECT_EQ(result, SAVE_URL_NOT_MODIFIED);
    EXPECT_STREQ(message, "Not modified");
    EXPECT_EQ(details.status, 304);
    EXPECT_EQ(details.etag, "\"v2\"");
    EXPECT_EQ(readFile(target()), "earlier picture");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_NE(request.find("\r\nIf-Modified-Since: Tue, 22 Dec 2026 09:00:00 GMT\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nIf-None-Match: \"v1\"\r\n"), std::string::npos) << request;

    // A value that would add a line of its own is refused, not sent: the
    // connection is opened (the server sees it, in its own time) and
    // carries no bytes.
    details.ifNoneMatch = "\"v1\"\r\nX-Evil: 1";
    result = SaveURLToFile(server.url("/cam.jpg").c_str(), target().c_str(), 2, message, sizeof message, &details);
    EXPECT_NE(result, SAVE_URL_OK);
    server.waitForRequests(2, 3000);
    const std::vector<std::string> all = server.requests();
    ASSERT_LE(all.size(), 2u);
    if (all.size() == 2) {
        EXPECT_EQ(all[1], "");
    }
}

TEST_F(SaveURLToFileTest, details_of_a_plain_answer)
{
    FaultServer server;
    ASSERT_TRUE(server.start(FaultServer::reply(std::string("HTTP/1.0 200 OK\r\nLast-Modified: Tue, 22 Dec 2026 09:00:00 GMT\r\nETag: \"abc\"\r\n\r\n") + kImage)));
    SaveURLDetails details;
    // A maximum of 10000 days, about 27 years, keeps the fixed date in the answer from counting as
    // too old.
    result = SaveURLToFile(server.url("/cam.jpg").c_str(), target().c_str(), 10000, message, sizeof message, &details);
    EXPECT_EQ(result, SAVE_URL_OK);
    EXPECT_EQ(details.status, 200);
    EXPECT_EQ(details.lastModified, "Tue, 22 Dec 2026 09:00:00 GMT");
    EXPECT_EQ(details.etag, "\"abc\"");
    EXPECT_EQ(server.requests()[0].find("If-"), std::string::npos) << "no conditional request unless asked";
}
