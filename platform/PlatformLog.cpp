/*
 * Formats a printf-style message into one line for the program's log, and for loud messages
 * repeats that line on stderr.
 */
#include "platform/PlatformLog.h"

#include <cstdarg>
#include <cstdio>

#include "core/Log.h"

namespace platform_log {

namespace {
    void vwrite(bool alsoStderr, const char* format, va_list args)
    {
        // A longer message is cut to 1023 characters, in both places alike.
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        Log::write(line);
        if (alsoStderr) std::fprintf(stderr, "vistaro: %s\n", line);
    }
} // namespace

void write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(false, format, args);
    va_end(args);
}

void loud(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(true, format, args);
    va_end(args);
}

} // namespace platform_log
