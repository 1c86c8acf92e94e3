// Shared by the catalogue and update benchmarks: a generated catalogue with
// realistic names and URLs and many equal longitudes, clocks and peak memory.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of this process so far (VmHWM), in MiB.
inline double peakMiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

// Camera i of a generated catalogue. Names repeat (a city, a view), and
// longitudes are rounded to a tenth of a degree, so ties are common.
struct GeneratedCamera {
    char name[96], url[160], page[128];
    float longitude;
};

inline void generateCamera(unsigned long i, GeneratedCamera& c)
{
    static const char* cities[] = { "Zurich", "San Francisco", "Sydney", "Reykjavik", "Cape Town", "Tromso",
                                    "Honolulu", "Lisbon", "Vancouver", "Kyoto", "Valparaiso", "Bergen" };
    static const char* views[] = { "Harbour", "Main Square", "Beach", "Old Town", "Airport", "Ski Slope",
                                   "Bridge", "Station" };
    unsigned long h = i * 2654435761ul;
    std::snprintf(c.name, sizeof c.name, "%s %s %lu", cities[h % 12], views[(h >> 8) % 8], (h >> 12) % 5000);
    std::snprintf(c.url, sizeof c.url, "http://cam%lu.webcams-%s.example/live/current.jpg?size=640x480&id=%lu",
                  i % 9973, views[(h >> 8) % 8][0] == 'B' ? "coast" : "city", i);
    std::snprintf(c.page, sizeof c.page, "http://www.webcams-world.example/cams/%lu.html", i);
    c.longitude = static_cast<float>(static_cast<long>((h >> 5) % 3601) - 1800) / 10.0f;
}

// Writes a camera list file of n generated cameras; false when it cannot.
inline bool writeGeneratedCatalogue(const std::string& path, unsigned long n)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "%f\n", 1.0);
    GeneratedCamera c;
    for (unsigned long i = 0; i < n; i++) {
        generateCamera(i, c);
        std::fprintf(f, "%s\n%s\n%s\n%f\n", c.name, c.url, c.page, static_cast<double>(c.longitude));
    }
    return std::fclose(f) == 0;
}

} // namespace bench
