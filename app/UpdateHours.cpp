/*
 * Checks a time against the optional start and end bounds, which count only while
 * bRestrictUpdateHours is set.
 */
#include "app/Scheduler.h"

#include "core/Globals.h"

#include <ctime>

bool updatesAllowedAt(int now)
{
    if (!bRestrictUpdateHours)
        return true;
    // Both bounds inclusive, no wrap past midnight.
    if (bUpdateStartTimeSet && now < iUpdateStartTime)
        return false;
    if (bUpdateEndTimeSet && now > iUpdateEndTime)
        return false;
    return true;
}

bool UpdatesAllowedAtThisTime()
{
    if (!bRestrictUpdateHours)
        return true;
    std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    // Gives hour and minute as one number, 18:05 as 1805; the bounds need the same form.
    return updatesAllowedAt(local.tm_hour * 100 + local.tm_min);
}
