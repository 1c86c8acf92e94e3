// Daylight rotation: a camera where it is night waits for its morning.
//
// A camera's mean solar time is UTC plus its longitude / 15 hours (east
// positive). With the option on, a camera is shown only while that time is
// inside the day window (07:00-19:00 by default; a window may wrap past
// midnight). A longitude outside -180 to 180, or not a number, is unknown:
// such a camera is always shown. When no camera of the list is in its day,
// the rule is set aside until one is, so the screen never stops changing.
//
// The "HH:MM" of "night until HH:MM" is the window's start in the camera's
// own mean solar time (its morning), not the box's clock; the UTC second it
// comes is given beside it for anyone who wants the box's local time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The day window in minutes of mean solar time, 0 to 1439. Day is from the
// start (included) to the end (excluded); a start after the end wraps past
// midnight.
struct DaylightWindow {
    int startMinute = 7 * 60;
    int endMinute = 19 * 60;
    bool operator==(const DaylightWindow&) const = default;
};

// Reads "HH:MM-HH:MM" (hours 0 to 24, 24:00 meaning midnight, minutes 00 to
// 59; one-digit hours allowed). False, with the reason in *error, for
// anything else or a window whose start equals its end; *window unchanged.
bool parseDaylightWindow(const char* text, DaylightWindow* window, std::string* error);

// "07:00-19:00".
std::string formatDaylightWindow(const DaylightWindow& window);

// "07:00" for a minute of the day.
std::string minuteOfDayText(int minute);

// True for a longitude from -180 to 180.
bool longitudeKnown(double longitude);

// The camera's mean solar time, seconds after its midnight (0 to 86399).
// Only for a known longitude.
int meanSolarSecondOfDay(double longitude, std::int64_t utcSeconds);

// True when the camera is inside its day window at that moment; always
// true for an unknown longitude.
bool inDaylight(double longitude, std::int64_t utcSeconds, const DaylightWindow& window);

// The UTC second the camera's next day starts; utcSeconds itself when it is
// in its day now (or its longitude is unknown).
std::int64_t nextDaylightStart(double longitude, std::int64_t utcSeconds, const DaylightWindow& window);

// "night until 07:00": the window's start, in the camera's solar time.
std::string nightUntilText(const DaylightWindow& window);

// The stored settings (--daylight, --daylight-hours): read by the
// scheduler, the navigation and the report without a lock. The window is
// kept as two times of day, HHMM, like the update hours.
extern std::atomic<bool> bDaylight; // default off
extern std::atomic<int> giDaylightStart; // HHMM, default 700
extern std::atomic<int> giDaylightEnd; // HHMM, default 1900

// A stored time of day: HHMM with HH 0 to 24 and MM 0 to 59, 2400 only as
// 2400 exactly.
bool validDaylightTime(int hhmm);

// The window of the current settings (a pair stored out of range gives the
// default).
DaylightWindow currentDaylightWindow();

// Sets the window from "HH:MM-HH:MM"; false, with the reason in *error, and
// nothing changed, when the text is not a window.
bool setDaylightHours(const char* text, std::string* error);

// The current window as "HH:MM-HH:MM".
std::string daylightHoursText();

// Puts the settings back to their defaults (tests).
void resetDaylightSettings();

// The rule for one moment and one list of cameras. holdsBackNight is false
// when the option is off or no camera of the list is in its day: then every
// camera may be shown.
struct DaylightRule {
    bool holdsBackNight = false;
    DaylightWindow window;
    std::int64_t now = 0;

    // May the camera at this longitude be shown now?
    bool mayShow(double longitude) const { return !holdsBackNight || inDaylight(longitude, now, window); }
};

// The rule for the cameras of these longitudes, with the given settings.
DaylightRule daylightRuleFor(std::span<const double> longitudes, std::int64_t utcSeconds, bool enabled,
                             const DaylightWindow& window);

// The same with the current settings.
DaylightRule currentDaylightRule(std::span<const double> longitudes, std::int64_t utcSeconds);

// What the health report and the web page say about one camera: held back
// in its night, and when its day starts (UTC second, and "07:00" in its
// solar time).
struct CameraDaylight {
    bool night = false;
    std::int64_t dayStartsAt = 0;
    std::string dayStartsText;
};
CameraDaylight cameraDaylight(const DaylightRule& rule, double longitude);

// The active list's longitudes as the scheduler last read them, in list
// order, for the navigation keys. Any thread; never null.
void publishCameraLongitudes(std::vector<double> longitudes);
std::shared_ptr<const std::vector<double>> publishedCameraLongitudes();

// The first camera at or after index from, going round the list, that the
// rule lets be shown; -1 when there is none (an empty list).
int firstShowableFrom(const DaylightRule& rule, std::span<const double> longitudes, int from);

// From the first camera that may be shown at or after from, moves steps
// cameras on (back when negative), counting only cameras that may be shown;
// from itself when none may be.
int stepShowable(const DaylightRule& rule, std::span<const double> longitudes, int from, long steps);

// The first UTC second at which a camera the rule holds back comes into its
// day; 0 when the rule holds none back.
std::int64_t firstMorning(const DaylightRule& rule, std::span<const double> longitudes);
