// printf-style lines into the program's log; loud ones also go to stderr,
// because the log is switched off in a normal run.
#pragma once

namespace platform_log {
void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void loud(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace platform_log
