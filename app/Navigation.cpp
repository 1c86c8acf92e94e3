#include "app/Navigation.h"

#include "app/Daylight.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/SlotSignal.h"

#include <cstdint>
#include <ctime>

namespace {

// Brings an index into 0 .. count-1; a count of 0 (no cameras yet, or none
// at all) leaves nothing to point at, so the index goes to 0.
int wrapIndex(long index, int count)
{
    if (count <= 0)
        return 0;
    long r = index % count;
    return static_cast<int>(r < 0 ? r + count : r);
}

// With daylight rotation holding night cameras back, a step counts only the
// cameras that may be shown, so that a key always lands on a picture. False
// when every camera counts (then the plain arithmetic below applies).
bool stepAmongShowable(long steps)
{
    auto longitudes = publishedCameraLongitudes();
    DaylightRule rule = currentDaylightRule(*longitudes, static_cast<std::int64_t>(std::time(nullptr)));
    if (!rule.holdsBackNight || longitudes->empty())
        return false;
    int cur = iiCurrent.load();
    int next;
    do
        next = stepShowable(rule, *longitudes, cur, steps);
    while (!iiCurrent.compare_exchange_weak(cur, next));
    return true;
}

} // namespace

void incrementCamIndex(int n)
{
    if (stepAmongShowable(n))
        return;
    int count = icCams;
    int cur = iiCurrent.load();
    long next;
    // The scheduler advances the index too: retry on a concurrent change.
    do {
        next = static_cast<long>(cur) + n;
        if (next >= count)
            next = wrapIndex(next, count);
    } while (!iiCurrent.compare_exchange_weak(cur, static_cast<int>(next)));
}

void decrementCamIndex(int n)
{
    if (stepAmongShowable(-static_cast<long>(n)))
        return;
    int count = icCams;
    int cur = iiCurrent.load();
    long next;
    do {
        next = static_cast<long>(cur) - n;
        if (next < 0)
            next += count;
        // A step back by more than the whole list still lands on a camera.
        if (next < 0)
            next = wrapIndex(next, count);
    } while (!iiCurrent.compare_exchange_weak(cur, static_cast<int>(next)));
}

bool showNextCam()
{
    Log::write("Showing next camera");
    bNext = true;
    signalCameraAsked();
    return true;
}

bool showNextCam(int n)
{
    incrementCamIndex(n - 1);
    return showNextCam();
}

bool showLastCam(int n)
{
    if (!bChangeCameraEachUpdate)
        return false;
    Log::write("Showing previous camera");
    decrementCamIndex(n + 1);
    bNext = true;
    signalCameraAsked();
    return true;
}

bool showLastCam()
{
    return showLastCam(1);
}
