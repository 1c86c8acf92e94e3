#include "app/Navigation.h"
#include "app/Daylight.h"
#include "app/Scheduler.h"
#include "core/Globals.h"

#include "SolarLongitude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

namespace {

class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalsForTesting();
        resetDaylightSettings();
        publishCameraLongitudes({});
    }
    void TearDown() override
    {
        resetGlobalsForTesting();
        resetDaylightSettings();
        publishCameraLongitudes({});
    }
};

TEST_F(Navigation, steps_wrap_as_the_keys_expect)
{
    struct Case {
        int count, start;
        bool changeEachUpdate;
        char op; // 'n' showNextCam(n), 'l' showLastCam(n)
        int n, expected;
        bool acted;
    } cases[] = {
        { 100, 95, true, 'n', 10, 4, true }, // ten ahead wraps
        { 100, 3, true, 'l', 10, 92, true }, // ten back: 3 - 11 + 100
        { 100, 0, true, 'l', 1, 98, true }, // previous camera from the first
        { 100, 5, true, 'n', 1, 5, true }, // next camera only cuts the hold
        { 100, 5, false, 'n', 10, 14, true }, // nine ahead without advancing
        { 100, 5, false, 'l', 10, 5, false }, // back does nothing without advancing
        { 5, 1, true, 'l', 20, 0, true }, // back past the whole list stays in range
        { 0, 0, true, 'n', 10, 0, true }, // no cameras yet: no division by zero
        { 0, 0, true, 'l', 10, 0, true },
    };
    for (const Case& c : cases) {
        resetGlobalsForTesting();
        icCams = c.count;
        iiCurrent = c.start;
        bChangeCameraEachUpdate = c.changeEachUpdate;
        bool acted = c.op == 'n' ? showNextCam(c.n) : showLastCam(c.n);
        EXPECT_EQ(acted, c.acted) << c.op << c.n << " from " << c.start;
        EXPECT_EQ(iiCurrent.load(), c.expected) << c.op << c.n << " from " << c.start;
        EXPECT_EQ(bNext.load(), c.acted);
        EXPECT_GE(iiCurrent.load(), 0);
        if (c.count > 0)
            EXPECT_LT(iiCurrent.load(), c.count);
    }
}

// With daylight rotation on, the keys count only cameras in their day: here
// cameras 0, 3 and 4 (noon there), while 1, 2 and 5 are at midnight.
TEST_F(Navigation, with_daylight_the_keys_step_over_cameras_in_their_night)
{
    double day = longitudeAtSolarHour(12), night = longitudeAtSolarHour(0);
    publishCameraLongitudes({ day, night, night, day, day, night });
    icCams = 6;
    bDaylight = true;
    struct Case {
        int start;
        char op;
        int n, expected;
    } cases[] = {
        { 0, 'n', 2, 3 }, // one ahead: over two cameras in night
        { 1, 'n', 1, 3 }, // a night camera stands for the next one shown
        { 4, 'n', 10, 4 }, // nine ahead: three whole rounds
        { 3, 'l', 1, 4 }, // two back, round the start
        { 1, 'l', 1, 4 },
        { 0, 'l', 10, 3 },
    };
    for (const Case& c : cases) {
        iiCurrent = c.start;
        bNext = false;
        EXPECT_TRUE(c.op == 'n' ? showNextCam(c.n) : showLastCam(c.n));
        EXPECT_EQ(iiCurrent.load(), c.expected) << c.op << c.n << " from " << c.start;
        EXPECT_TRUE(bNext.load());
    }

    // Every camera in night: the rule is set aside and every camera counts.
    publishCameraLongitudes({ night, night, night, night, night, night });
    iiCurrent = 1;
    showNextCam(3);
    EXPECT_EQ(iiCurrent.load(), 3);
}

TEST_F(Navigation, update_hours_bounds_are_inclusive_without_wrap)
{
    struct Case {
        bool restrict, startSet, endSet;
        int start, end, now;
        bool allowed;
    } cases[] = {
        { false, true, true, 800, 1700, 300, true },
        { true, true, true, 800, 1700, 800, true },
        { true, true, true, 800, 1700, 1700, true },
        { true, true, true, 800, 1700, 759, false },
        { true, true, true, 800, 1700, 1701, false },
        { true, true, false, 800, 1700, 2359, true }, // only the start: until midnight
        { true, true, true, 2200, 600, 2300, false }, // start after end: never
        { true, true, true, 2200, 600, 500, false },
    };
    for (const Case& c : cases) {
        bRestrictUpdateHours = c.restrict;
        bUpdateStartTimeSet = c.startSet;
        bUpdateEndTimeSet = c.endSet;
        iUpdateStartTime = c.start;
        iUpdateEndTime = c.end;
        EXPECT_EQ(updatesAllowedAt(c.now), c.allowed) << c.start << "-" << c.end << " at " << c.now;
    }
}

} // namespace
