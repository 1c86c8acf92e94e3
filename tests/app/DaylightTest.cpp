#include "app/Daylight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Seconds of UTC: a day in the middle of a year, at hh:mm:ss.
constexpr std::int64_t kDay = 1750000000 / 86400 * 86400;
constexpr std::int64_t utc(int hh, int mm, int ss = 0) { return kDay + hh * 3600 + mm * 60 + ss; }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const DaylightWindow kDefault {};
const DaylightWindow kWrapping { 22 * 60, 6 * 60 }; // 22:00-06:00

class Daylight : public ::testing::Test {
protected:
    void SetUp() override { resetDaylightSettings(); }
    void TearDown() override { resetDaylightSettings(); }
};

TEST_F(Daylight, a_camera_is_in_its_day_by_mean_solar_time)
{
    struct Case {
        const char* what;
        double longitude;
        std::int64_t utc;
        DaylightWindow window;
        bool day;
    } cases[] = {
        { "noon at 0", 0, utc(12, 0), kDefault, true },
        { "midnight at 0", 0, utc(0, 0), kDefault, false },
        { "the start is day", 0, utc(7, 0), kDefault, true },
        { "a second before the start", 0, utc(6, 59, 59), kDefault, false },
        { "the end is night", 0, utc(19, 0), kDefault, false },
        { "a second before the end", 0, utc(18, 59, 59), kDefault, true },
        { "east is ahead: 07:00 at 90E", 90, utc(1, 0), kDefault, true },
        { "06:59 at 90E", 90, utc(0, 59), kDefault, false },
        { "west is behind: 07:00 at 75W", -75, utc(12, 0), kDefault, true },
        { "06:59 at 75W", -75, utc(11, 59), kDefault, false },
        { "wrapping window, late evening", 0, utc(23, 0), kWrapping, true },
        { "wrapping window, small hours", 0, utc(3, 0), kWrapping, true },
        { "wrapping window, its end", 0, utc(6, 0), kWrapping, false },
        { "wrapping window, noon", 0, utc(12, 0), kWrapping, false },
        { "180E at 00:00 UTC is noon", 180, utc(0, 0), kDefault, true },
        { "180W at 00:00 UTC is noon", -180, utc(0, 0), kDefault, true },
        { "180E at 12:00 UTC is midnight", 180, utc(12, 0), kDefault, false },
        { "180W at 12:00 UTC is midnight", -180, utc(12, 0), kDefault, false },
        { "date line west side, UTC noon", 179.9, utc(12, 0), kDefault, false },
        { "date line east side, UTC noon", -179.9, utc(12, 0), kDefault, false },
        { "date line west side, UTC midnight", 179.9, utc(0, 0), kDefault, true },
        { "date line east side, UTC midnight", -179.9, utc(0, 0), kDefault, true },
        { "just past 180E: unknown, shown", 180.01, utc(12, 0), kDefault, true },
        { "just past 180W: unknown, shown", -180.01, utc(12, 0), kDefault, true },
        { "far out: unknown, shown", 1000, utc(0, 0), kDefault, true },
        { "not a number: unknown, shown", kNaN, utc(0, 0), kDefault, true },
        { "a time before 1970", 0, -86400 + 12 * 3600, kDefault, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(inDaylight(c.longitude, c.utc, c.window), c.day) << c.what;
}

TEST_F(Daylight, night_says_when_its_day_starts)
{
    struct Case {
        const char* what;
        double longitude;
        std::int64_t utc;
        DaylightWindow window;
        std::int64_t dayStarts;
    } cases[] = {
        { "midnight at 0: this morning", 0, utc(0, 0), kDefault, utc(7, 0) },
        { "evening at 0: tomorrow morning", 0, utc(20, 0), kDefault, utc(7, 0) + 86400 },
        { "90E starts 6 h before UTC", 90, utc(0, 0), kDefault, utc(1, 0) },
        { "75W starts 5 h after UTC", -75, utc(3, 0), kDefault, utc(12, 0) },
        { "wrapping window: at 22:00", 0, utc(12, 0), kWrapping, utc(22, 0) },
        { "in its day: now", 0, utc(12, 0), kDefault, utc(12, 0) },
        { "unknown: now", 200, utc(0, 0), kDefault, utc(0, 0) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextDaylightStart(c.longitude, c.utc, c.window), c.dayStarts) << c.what;
        EXPECT_TRUE(inDaylight(c.longitude, c.dayStarts, c.window)) << c.what;
    }
    EXPECT_EQ(nightUntilText(kDefault), "night until 07:00");
    EXPECT_EQ(nightUntilText(kWrapping), "night until 22:00");
}

// Which cameras of a catalogue may be shown, as a function of the UTC time
// and their longitudes.
TEST_F(Daylight, the_choice_of_cameras_follows_their_solar_time)
{
    struct Case {
        const char* what;
        std::vector<double> longitudes;
        std::int64_t utc;
        bool enabled;
        DaylightWindow window;
        std::vector<bool> shown;
        bool holdsBack;
    } cases[] = {
        { "UTC noon: Greenwich shows, the antimeridian waits", { 0, 179.5, -179.5, 90 }, utc(12, 0), true, kDefault, { true, false, false, true }, true },
        { "UTC midnight: the other way round", { 0, 179.5, -179.5, 90 }, utc(0, 0), true, kDefault, { false, true, true, false }, true },
        { "option off: every camera", { 0, 179.5, -179.5, 90 }, utc(0, 0), false, kDefault, { true, true, true, true }, false },
        { "a wrapping window at UTC midnight", { 0, 90, -30 }, utc(0, 0), true, kWrapping, { true, false, true }, true },
        { "longitudes +-180 are known, just past them unknown", { 180, -180, 180.5, -180.5 }, utc(12, 0), true, kDefault, { false, false, true, true }, true },
        { "wholly in night: the rule is set aside", { 0, 10, -10 }, utc(0, 0), true, kDefault, { true, true, true }, false },
        { "an unknown camera alone in daylight is shown alone", { 0, kNaN, -10 }, utc(0, 0), true, kDefault, { false, true, false }, true },
        { "an empty catalogue", {}, utc(0, 0), true, kDefault, {}, false },
    };
    for (const Case& c : cases) {
        DaylightRule rule = daylightRuleFor(c.longitudes, c.utc, c.enabled, c.window);
        EXPECT_EQ(rule.holdsBackNight, c.holdsBack) << c.what;
        std::vector<bool> shown;
        for (double longitude : c.longitudes)
            shown.push_back(rule.mayShow(longitude));
        EXPECT_EQ(shown, c.shown) << c.what;
        std::int64_t firstMorningSeen = 0;
        for (std::size_t i = 0; i < c.longitudes.size(); ++i) {
            CameraDaylight d = cameraDaylight(rule, c.longitudes[i]);
            EXPECT_EQ(d.night, !c.shown[i]) << c.what << " camera " << i;
            if (d.night) {
                EXPECT_GT(d.dayStartsAt, c.utc) << c.what;
                EXPECT_EQ(d.dayStartsText, minuteOfDayText(c.window.startMinute)) << c.what;
                if (firstMorningSeen == 0 || d.dayStartsAt < firstMorningSeen)
                    firstMorningSeen = d.dayStartsAt;
            }
        }
        EXPECT_EQ(firstMorning(rule, c.longitudes), firstMorningSeen) << c.what;
    }
}

TEST_F(Daylight, steps_count_only_the_cameras_that_may_be_shown)
{
    // At UTC noon: cameras 0, 3 and 4 are in their day, 1, 2 and 5 in night.
    std::vector<double> longitudes { 0, 180, -170, 30, -30, 175 };
    DaylightRule rule = daylightRuleFor(longitudes, utc(12, 0), true, kDefault);
    ASSERT_TRUE(rule.holdsBackNight);
    struct Case {
        int from;
        long steps;
        int to;
    } cases[] = {
        { 0, 0, 0 }, { 1, 0, 3 }, // a night camera stands for the next one shown
        { 0, 1, 3 },
        { 0, 2, 4 },
        { 0, 3, 0 },
        { 5, 1, 3 }, // round the end
        { 0, -1, 4 },
        { 3, -1, 0 },
        { 2, -2, 4 },
        { 0, 10, 3 },
        { 0, -10, 4 }, // whole rounds count for nothing
        { 40, 0, 4 },
        { -1, 0, 0 }, // out of range indices are brought in
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepShowable(rule, longitudes, c.from, c.steps), c.to) << c.from << " by " << c.steps;
    EXPECT_EQ(firstShowableFrom(rule, {}, 0), -1);
    EXPECT_EQ(stepShowable(rule, {}, 3, 1), 3);
}

TEST_F(Daylight, the_window_reads_and_writes_as_hh_mm)
{
    struct Good {
        const char* text;
        DaylightWindow window;
        const char* formatted;
    } good[] = {
        { "07:00-19:00", { 420, 1140 }, "07:00-19:00" },
        { "7:30-19:05", { 450, 1145 }, "07:30-19:05" },
        { "22:00-06:00", { 1320, 360 }, "22:00-06:00" },
        { "19:00-24:00", { 1140, 0 }, "19:00-00:00" },
        { "00:00-23:59", { 0, 1439 }, "00:00-23:59" },
    };
    for (const Good& g : good) {
        DaylightWindow w { 1, 2 };
        std::string error;
        ASSERT_TRUE(parseDaylightWindow(g.text, &w, &error)) << g.text << ": " << error;
        EXPECT_EQ(w, g.window) << g.text;
        EXPECT_EQ(formatDaylightWindow(w), g.formatted);
    }
    for (const char* bad : { "", "07:00", "0700-1900", "25:00-07:00", "07:60-19:00", "24:30-07:00", "07:00-19:00x",
                             " 07:00-19:00", "07:00 - 19:00", "07:00/19:00", "-07:00-19:00", "7:5-19:00",
                             "07:00-07:00", "00:00-24:00", "123:00-07:00" }) {
        DaylightWindow w { 1, 2 };
        std::string error;
        EXPECT_FALSE(parseDaylightWindow(bad, &w, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(w, (DaylightWindow { 1, 2 })) << bad << ": unchanged";
    }
    EXPECT_FALSE(parseDaylightWindow(nullptr, nullptr, nullptr));
}

TEST_F(Daylight, the_settings_hold_the_window_as_two_times_of_day)
{
    EXPECT_EQ(daylightHoursText(), "07:00-19:00");
    std::string error;
    ASSERT_TRUE(setDaylightHours("22:30-5:15", &error)) << error;
    EXPECT_EQ(giDaylightStart.load(), 2230);
    EXPECT_EQ(giDaylightEnd.load(), 515);
    EXPECT_EQ(currentDaylightWindow(), (DaylightWindow { 22 * 60 + 30, 5 * 60 + 15 }));

    EXPECT_FALSE(setDaylightHours("22:30", &error));
    EXPECT_NE(error.find("HH:MM-HH:MM"), std::string::npos) << error;
    EXPECT_EQ(daylightHoursText(), "22:30-05:15") << "a bad window changes nothing";

    // Stored values out of range, or an empty window, give the default.
    for (auto [start, end] : { std::pair { 2500, 1900 }, { 700, 1960 }, { 0, 2400 }, { -5, 1900 } }) {
        giDaylightStart = start;
        giDaylightEnd = end;
        EXPECT_EQ(currentDaylightWindow(), DaylightWindow {}) << start << "-" << end;
    }
    EXPECT_TRUE(validDaylightTime(2400));
    EXPECT_FALSE(validDaylightTime(2401));
    EXPECT_FALSE(validDaylightTime(760));
}

} // namespace
