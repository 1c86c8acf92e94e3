#pragma once
// Dates as HTTP headers carry them.
#include <ctime>
#include <string>

namespace camsim {

// RFC 1123 form in GMT: "Tue, 22 Dec 2026 02:45:13 GMT".
std::string formatHttpDate(std::time_t when);

// A moment whose GMT date lies at least `days` calendar days before today's local date,
// which is how a viewer that compares dates in local time counts the age.
std::time_t daysAgo(std::time_t now, int days);

} // namespace camsim
