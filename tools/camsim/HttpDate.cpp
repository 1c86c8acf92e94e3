#include "tools/camsim/HttpDate.h"

namespace camsim {

std::string formatHttpDate(std::time_t when)
{
    std::tm gmt {};
    gmtime_r(&when, &gmt);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    return text;
}

std::time_t daysAgo(std::time_t now, int days)
{
    std::tm local {};
    localtime_r(&now, &local);
    local.tm_mday -= days;
    // 11:00 local falls on the same GMT date or the one before for every zone from -12 to +14,
    // so the date in the header is never younger than asked.
    local.tm_hour = 11;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace camsim
