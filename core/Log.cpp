#include "Log.h"

#include <cstring>
#include <ctime>

bool Log::bEnabled = true;
FILE* Log::pfLog = nullptr;

namespace {
void (*logSink)(const char*) = nullptr;
}

void Log::setSink(void (*sink)(const char* line))
{
    logSink = sink;
}

void Log::setDestination(const char* path)
{
    if (pfLog) {
        std::fclose(pfLog);
        pfLog = nullptr;
    }
    pfLog = std::fopen(path, "a");
}

void Log::disable()
{
    bEnabled = false;
}

void Log::write(const char* message)
{
    if (!bEnabled)
        return;
    if (logSink) {
        logSink(message ? message : "");
        return;
    }
    if (!pfLog)
        setDestination("default.log");
    if (!pfLog)
        return;

    // ctime_r: ctime's static buffer would race between threads.
    char stamp[64];
    std::time_t now = std::time(nullptr);
    if (ctime_r(&now, stamp)) {
        size_t len = std::strlen(stamp);
        if (len > 0) {
            stamp[len - 1] = '\0';
            std::fputs(stamp, pfLog);
            std::fputs(": ", pfLog);
        }
    }
    std::fputs(message ? message : "", pfLog);
    std::fputs("\n", pfLog);
    std::fflush(pfLog);
}

void Log::resetForTesting()
{
    if (pfLog) {
        std::fclose(pfLog);
        pfLog = nullptr;
    }
    bEnabled = true;
}
