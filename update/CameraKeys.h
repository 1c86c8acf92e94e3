// Hash keys over a camera's fields, so that the update passes match a remote
// list against the catalogue in time proportional to the two sizes. The keys
// point into the cameras' own strings: valid while those cameras are unchanged.
#pragma once

#include "catalogue/Camera.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace camerakeys {

inline std::string_view text(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

inline size_t mix(size_t seed, size_t h)
{
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Name and URL, compared byte for byte.
struct NameUrl {
    std::string_view name, url;
    explicit NameUrl(const Camera* c)
        : name(text(c->getName()))
        , url(text(c->getURL()))
    {
    }
    bool operator==(const NameUrl&) const = default;
};

struct NameUrlHash {
    size_t operator()(const NameUrl& k) const
    {
        std::hash<std::string_view> h;
        return mix(h(k.name), h(k.url));
    }
};

// All four fields; longitudes equal as floats (-0 equals +0). A NaN longitude
// equals nothing, so callers keep such records out of their maps.
struct Record {
    std::string_view name, url, page;
    float longitude;
    explicit Record(const Camera* c)
        : name(text(c->getName()))
        , url(text(c->getURL()))
        , page(text(c->getPageURL()))
        , longitude(c->getLongitude())
    {
    }
    bool operator==(const Record& o) const
    {
        return longitude == o.longitude && name == o.name && url == o.url && page == o.page;
    }
};

inline bool comparable(const Camera* c)
{
    return !std::isnan(c->getLongitude());
}

struct RecordHash {
    size_t operator()(const Record& k) const
    {
        std::hash<std::string_view> h;
        float lon = k.longitude == 0.0f ? 0.0f : k.longitude; // one hash for -0 and +0
        uint32_t bits;
        std::memcpy(&bits, &lon, sizeof bits);
        return mix(mix(mix(h(k.name), h(k.url)), h(k.page)), bits);
    }
};

// Change counts are ints; a huge product of duplicates stays at INT_MAX.
inline void addSaturating(int& total, long long n)
{
    long long sum = static_cast<long long>(total) + n;
    total = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

} // namespace camerakeys
