// Calendar helpers for the freshness tests, computed in local time as the
// freshness check does.
#pragma once

#include <ctime>
#include <string>

// Local noon of the day daysAgo days before today (negative: ahead).
std::time_t localNoonDaysAgo(int daysAgo);

// That day as an HTTP date: "Sat, 19 Dec 2026 12:00:00 GMT", or with
// rfc850 "Saturday, 19-Dec-26 12:00:00 GMT". English names whatever the locale.
std::string httpDateDaysAgo(int daysAgo, bool rfc850 = false);

// Today's local date.
void localToday(int* day, int* month, int* year);
