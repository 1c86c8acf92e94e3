#include "stream/FfmpegLog.h"

#include "core/Log.h"
#include "core/UserInfoMask.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace stream {

namespace {

    constexpr int kLinesPerGrab = 20;
    thread_local int linesLogged = 0;
    thread_local int linesDropped = 0;
    // Kept between calls: av_log_format_line2 notes here whether the next message starts a new
    // line and so needs its prefix.
    thread_local int printPrefix = 1;
    thread_local int refusedWidth = 0;
    thread_local int refusedHeight = 0;

    void bridge(void* avcl, int level, const char* format, va_list args)
    {
        // FFmpeg hands a custom callback messages of every level, so the level has to be tested
        // here too.
        if (level > AV_LOG_WARNING)
            return;
        char line[1024];
        av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
        std::size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (n == 0)
            return;
        int w = 0, h = 0;
        const char* size = std::strstr(line, "Picture size ");
        // Read before the quota test, so a refused size is noted even when its line is not logged.
        // "Picture size 9000x8000 is invalid" stores 9000 and 8000.
        if (size && std::sscanf(size, "Picture size %dx%d is invalid", &w, &h) == 2 && w > 0 && h > 0) {
            refusedWidth = w;
            refusedHeight = h;
        }
        if (linesLogged >= kLinesPerGrab) {
            ++linesDropped;
            return;
        }
        ++linesLogged;
        // A URL in a message may carry the camera's password.
        std::string shown = "ffmpeg: " + maskUserInfoInText(line);
        // Control characters become blanks, so one message stays one line of the log.
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        Log::write(shown.c_str());
    }

} // namespace

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        avformat_network_init();
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(bridge);
    });
}

void beginLogQuota()
{
    linesLogged = 0;
    linesDropped = 0;
    refusedWidth = 0;
    refusedHeight = 0;
}

bool refusedPictureSize(int* width, int* height)
{
    if (refusedWidth <= 0)
        return false;
    *width = refusedWidth;
    *height = refusedHeight;
    return true;
}

void endLogQuota()
{
    if (linesDropped > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "ffmpeg: %d more messages not logged", linesDropped);
        Log::write(line);
    }
    linesLogged = 0;
    linesDropped = 0;
}

} // namespace stream
