// Longitudes picked from the clock, for tests of daylight rotation that run
// at any hour.
#pragma once

#include <cstdint>
#include <ctime>

// The longitude where the mean solar time is now the given hour (0 to 23).
inline double longitudeAtSolarHour(int hour)
{
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    double offset = static_cast<double>((hour * 3600 - now % 86400 + 2 * 86400) % 86400) / 240.0;
    return offset > 180 ? offset - 360 : offset;
}
