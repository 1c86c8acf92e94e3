/*
 * Works out from a camera's longitude and the UTC time whether it is day there, and from that
 * which cameras the rotation may show. The settings are atomics holding HHMM, which
 * currentDaylightWindow turns into minutes of the day. daylightRuleFor looks at the whole list
 * once and keeps the moment, the window and the outcome in a DaylightRule; the stepping, the
 * per-camera answer and the first morning then ask that rule, so they agree with one another. The
 * published longitudes are guarded by a mutex and replaced as a whole list.
 */
#include "app/Daylight.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

std::atomic<bool> bDaylight { false };
std::atomic<int> giDaylightStart { 700 };
std::atomic<int> giDaylightEnd { 1900 };

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// Reads "H:MM" or "HH:MM" at *p into minutes of the day; moves *p past it.
bool readTime(const char*& p, int* minute, std::string* error)
{
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
    if (!std::isdigit(static_cast<unsigned char>(p[0]))) {
        *error = "expected HH:MM-HH:MM, such as 07:00-19:00";
        return false;
    }
    int hour = p[0] - '0';
    ++p;
    if (std::isdigit(static_cast<unsigned char>(p[0]))) {
        hour = hour * 10 + (p[0] - '0');
        ++p;
    }
    // The tests stop at the first failure, so a short text such as "7:" is never read past its
    // terminator. Both minute digits are required: "7:5" is refused, and so is "123:00", whose
    // third digit stands where the colon is expected.
    if (p[0] != ':' || !std::isdigit(static_cast<unsigned char>(p[1])) || !std::isdigit(static_cast<unsigned char>(p[2]))) {
        *error = "expected HH:MM-HH:MM, such as 07:00-19:00";
        return false;
    }
    int minutes = (p[1] - '0') * 10 + (p[2] - '0');
    p += 3;
    if (hour > 24 || minutes > 59 || (hour == 24 && minutes != 0)) {
        char text[96];
        std::snprintf(text, sizeof text, "%02d:%02d is not a time of day (00:00 to 24:00)", hour, minutes);
        *error = text;
        return false;
    }
    *minute = (hour * 60 + minutes) % kMinutesPerDay;
    return true;
}

// 1930 gives 19 * 60 + 30 = 1170. 2400 gives 1440, which the remainder folds to 0, so midnight has
// a single value and minuteToHhmm turns it back into 0, not 2400.
int hhmmToMinute(int hhmm)
{
    return (hhmm / 100 * 60 + hhmm % 100) % kMinutesPerDay;
}

int minuteToHhmm(int minute)
{
    return minute / 60 * 100 + minute % 60;
}

std::mutex gLongitudesMutex;
// Starts as an empty list, not null, so a reader that comes before the first publish can still
// dereference it.
std::shared_ptr<const std::vector<double>> gLongitudes = std::make_shared<const std::vector<double>>();

} // namespace

bool parseDaylightWindow(const char* text, DaylightWindow* window, std::string* error)
{
    // Collected locally because the caller may pass a null error, while readTime writes its reason
    // without checking.
    std::string reason;
    DaylightWindow parsed;
    const char* p = text ? text : "";
    bool ok = readTime(p, &parsed.startMinute, &reason);
    // p moves on even when it stood at the terminator, but ok is then false and nothing below
    // reads through it.
    if (ok && *p++ != '-') {
        reason = "expected HH:MM-HH:MM, such as 07:00-19:00";
        ok = false;
    }
    ok = ok && readTime(p, &parsed.endMinute, &reason);
    if (ok && *p != '\0') {
        reason = "expected HH:MM-HH:MM, such as 07:00-19:00";
        ok = false;
    }
    // Compared after 24:00 has become 0, so "00:00-24:00" is refused as well: both ends are minute
    // 0.
    if (ok && parsed.startMinute == parsed.endMinute) {
        reason = "the day window starts and ends at the same time";
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = reason;
        return false;
    }
    *window = parsed;
    return true;
}

std::string minuteOfDayText(int minute)
{
    // The remainder of a negative number is negative, hence the second step: -30 becomes 1410,
    // printed as 23:30.
    minute = ((minute % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    return text;
}

std::string formatDaylightWindow(const DaylightWindow& window)
{
    return minuteOfDayText(window.startMinute) + "-" + minuteOfDayText(window.endMinute);
}

bool longitudeKnown(double longitude)
{
    // NaN fails both comparisons.
    return longitude >= -180.0 && longitude <= 180.0;
}

int meanSolarSecondOfDay(double longitude, std::int64_t utcSeconds)
{
    // Whole seconds are plenty for a day window; the day count is taken out
    // first so that the double keeps its precision.
    std::int64_t utcOfDay = ((utcSeconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    // A degree is 240 seconds of solar time. At longitude -75 the offset is -18000; at 01:00 UTC
    // the sum is -14400, and adding a day gives 72000, 20:00 on the evening before.
    auto offset = static_cast<std::int64_t>(std::floor(longitude * 240.0)); // 15 degrees an hour
    std::int64_t solar = (utcOfDay + offset) % kSecondsPerDay;
    return static_cast<int>(solar < 0 ? solar + kSecondsPerDay : solar);
}

namespace {

bool secondInWindow(int second, const DaylightWindow& w)
{
    int start = w.startMinute * 60, end = w.endMinute * 60;
    if (start <= end)
        return second >= start && second < end;
    // For 19:00-07:00 start is 68400 and end 25200: 20:00 (72000) passes the first test, 06:00
    // (21600) the second, and noon (43200) neither.
    return second >= start || second < end; // wraps past midnight
}

} // namespace

bool inDaylight(double longitude, std::int64_t utcSeconds, const DaylightWindow& window)
{
    if (!longitudeKnown(longitude))
        return true;
    return secondInWindow(meanSolarSecondOfDay(longitude, utcSeconds), window);
}

std::int64_t nextDaylightStart(double longitude, std::int64_t utcSeconds, const DaylightWindow& window)
{
    if (inDaylight(longitude, utcSeconds, window))
        return utcSeconds;
    int solar = meanSolarSecondOfDay(longitude, utcSeconds);
    // At 20:00 solar time with a 07:00 start this is 25200 - 72000 + 86400 = 39600, eleven hours.
    // Before the start on the same day, the remainder takes the added day off again.
    std::int64_t wait = (static_cast<std::int64_t>(window.startMinute) * 60 - solar + kSecondsPerDay) % kSecondsPerDay;
    return utcSeconds + wait;
}

std::string nightUntilText(const DaylightWindow& window)
{
    return "night until " + minuteOfDayText(window.startMinute);
}

bool validDaylightTime(int hhmm)
{
    if (hhmm == 2400)
        return true;
    return hhmm >= 0 && hhmm < 2400 && hhmm % 100 < 60;
}

DaylightWindow currentDaylightWindow()
{
    // Each atomic is read once, so the values tested are the very ones converted.
    int start = giDaylightStart, end = giDaylightEnd;
    if (!validDaylightTime(start) || !validDaylightTime(end) || hhmmToMinute(start) == hhmmToMinute(end))
        return DaylightWindow {};
    return DaylightWindow { hhmmToMinute(start), hhmmToMinute(end) };
}

bool setDaylightHours(const char* text, std::string* error)
{
    DaylightWindow window;
    if (!parseDaylightWindow(text, &window, error))
        return false;
    giDaylightStart = minuteToHhmm(window.startMinute);
    giDaylightEnd = minuteToHhmm(window.endMinute);
    return true;
}

std::string daylightHoursText()
{
    return formatDaylightWindow(currentDaylightWindow());
}

// The same defaults stand in the definitions at the top and, as minutes, in DaylightWindow; they
// have to change together.
void resetDaylightSettings()
{
    bDaylight = false;
    giDaylightStart = 700;
    giDaylightEnd = 1900;
}

DaylightRule daylightRuleFor(std::span<const double> longitudes, std::int64_t utcSeconds, bool enabled,
                             const DaylightWindow& window)
{
    DaylightRule rule;
    rule.window = window;
    rule.now = utcSeconds;
    // An unknown longitude counts as day in inDaylight, so one such camera is enough to keep the
    // others held back in their night.
    rule.holdsBackNight = enabled
        && std::any_of(longitudes.begin(), longitudes.end(),
                       [&](double longitude) { return inDaylight(longitude, utcSeconds, window); });
    return rule;
}

DaylightRule currentDaylightRule(std::span<const double> longitudes, std::int64_t utcSeconds)
{
    return daylightRuleFor(longitudes, utcSeconds, bDaylight, currentDaylightWindow());
}

CameraDaylight cameraDaylight(const DaylightRule& rule, double longitude)
{
    CameraDaylight d;
    // While the rule is set aside mayShow is true for every camera, so even one in its night gets
    // the default answer here.
    if (rule.mayShow(longitude))
        return d;
    d.night = true;
    d.dayStartsAt = nextDaylightStart(longitude, rule.now, rule.window);
    d.dayStartsText = minuteOfDayText(rule.window.startMinute);
    return d;
}

void publishCameraLongitudes(std::vector<double> longitudes)
{
    // Built before the lock is taken, so the allocation keeps no reader waiting. A reader that
    // still holds the previous list keeps it alive and unchanged.
    auto published = std::make_shared<const std::vector<double>>(std::move(longitudes));
    std::lock_guard<std::mutex> lock(gLongitudesMutex);
    gLongitudes = std::move(published);
}

std::shared_ptr<const std::vector<double>> publishedCameraLongitudes()
{
    std::lock_guard<std::mutex> lock(gLongitudesMutex);
    return gLongitudes;
}

int firstShowableFrom(const DaylightRule& rule, std::span<const double> longitudes, int from)
{
    auto size = static_cast<long>(longitudes.size());
    if (size == 0)
        return -1;
    // size is signed, so a negative from works: -1 in a list of 5 becomes 4.
    long start = ((from % size) + size) % size;
    for (long k = 0; k < size; ++k) {
        long i = (start + k) % size;
        if (rule.mayShow(longitudes[static_cast<std::size_t>(i)]))
            return static_cast<int>(i);
    }
    return -1;
}

int stepShowable(const DaylightRule& rule, std::span<const double> longitudes, int from, long steps)
{
    // Once this finds a camera, shown below is at least 1: the remainder never divides by zero,
    // and the inner loop ends, at worst back on the same camera.
    int at = firstShowableFrom(rule, longitudes, from);
    if (at < 0)
        return from;
    auto shown = static_cast<long>(std::count_if(longitudes.begin(), longitudes.end(),
                                                 [&](double longitude) { return rule.mayShow(longitude); }));
    // Whole rounds change nothing; what is left is walked camera by camera.
    steps %= shown;
    auto size = static_cast<long>(longitudes.size());
    long direction = steps < 0 ? -1 : 1;
    // With five cameras of which 0, 2 and 3 may be shown, from 1 with 4 steps: at starts on 2, 4 %
    // 3 leaves one step, and the result is 3. With -1 step it passes over 1 and lands on 0.
    for (long left = steps < 0 ? -steps : steps; left > 0; --left) {
        long i = at;
        do
            i = ((i + direction) % size + size) % size;
        while (!rule.mayShow(longitudes[static_cast<std::size_t>(i)]));
        at = static_cast<int>(i);
    }
    return at;
}

std::int64_t firstMorning(const DaylightRule& rule, std::span<const double> longitudes)
{
    std::int64_t first = 0;
    if (!rule.holdsBackNight)
        return first;
    for (double longitude : longitudes) {
        if (rule.mayShow(longitude))
            continue;
        std::int64_t morning = nextDaylightStart(longitude, rule.now, rule.window);
        // Zero stands for "none found yet", so the first held-back camera is taken whatever its
        // morning.
        if (first == 0 || morning < first)
            first = morning;
    }
    return first;
}
