/*
 * Answers questions about the program's set-up from environment variables, falling back to a
 * default when one is unset or empty, and finds the data folder from where the executable lies.
 * Variables are read again at each call, but the data folder is worked out once and kept.
 * parseDims leaves its result alone on bad text, so callers put the default in first. letterbox is
 * plain arithmetic: it fits one size into another and centres it.
 */
#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The checkout's assets/ folder, for a program run from its build directory.
#ifndef VISTARO_SOURCE_DATA_DIR
#define VISTARO_SOURCE_DATA_DIR "assets"
#endif
// Where an installed program's data lies, from the folder of its executable.
#ifndef VISTARO_INSTALLED_DATA_FROM_BIN
#define VISTARO_INSTALLED_DATA_FROM_BIN "../share/vistaro"
#endif

namespace platform_config {

namespace {

    const char* env(const char* name)
    {
        // The pointer belongs to the environment and a later setenv may invalidate it, so callers
        // use or copy it at once.
        const char* value = std::getenv(name);
        return (value && *value) ? value : nullptr;
    }

    bool envFlag(const char* name, bool fallback)
    {
        const char* value = env(name);
        if (!value) return fallback;
        // Any other text means on, and case counts: "FALSE" is on, "false" is off.
        return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "no") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "off") == 0);
    }

} // namespace

bool parseDims(const char* text, CascadeDims& dims)
{
    if (!text) return false;
    char* end = nullptr;
    unsigned long w = std::strtoul(text, &end, 10);
    // The first number must stop right at the x and the second at the end of the text: "1280x720"
    // passes, "1280 x 720" and "1280x720p" do not.
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* second = end + 1;
    unsigned long h = std::strtoul(second, &end, 10);
    if (end == second || *end != '\0') return false;
    // strtoul turns "-1" and numbers too large for it into ULONG_MAX, which the upper limit
    // refuses.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    dims = CascadeDims(w, h);
    return true;
}

CascadeDims screenDims()
{
    CascadeDims dims(1280, 720);
    parseDims(env("VISTARO_SCREEN"), dims);
    return dims;
}

CascadeDims outputDims()
{
    // Without a size of its own the output is as large as the screen.
    CascadeDims dims = screenDims();
    parseDims(env("VISTARO_WINDOW"), dims);
    return dims;
}

bool fullscreen() { return envFlag("VISTARO_FULLSCREEN", false); }

bool headless()
{
    // With neither an X11 nor a Wayland display the default is headless; VISTARO_HEADLESS
    // overrides it either way.
    bool noDisplay = !env("DISPLAY") && !env("WAYLAND_DISPLAY");
    return envFlag("VISTARO_HEADLESS", noDisplay);
}

std::string videoDriver()
{
    const char* own = env("VISTARO_VIDEO_DRIVER");
    const char* sdl = env("SDL_VIDEODRIVER");
    return own ? own : sdl ? sdl
                           : "";
}

bool ownVideoDriver() { return env("VISTARO_VIDEO_DRIVER") != nullptr; }

bool acceleratedRenderer()
{
    const char* value = env("VISTARO_RENDERER");
    return value && std::strcmp(value, "accelerated") == 0;
}

std::string installedDataDirectory(const std::string& executable)
{
    std::string::size_type slash = executable.rfind('/');
    if (slash == std::string::npos) return "";
    // The slash is kept, so /usr/bin/vistaro gives /usr/bin/../share/vistaro. A graphics folder
    // inside decides whether this counts as installed data.
    std::string dir = executable.substr(0, slash + 1) + VISTARO_INSTALLED_DATA_FROM_BIN;
    struct stat info;
    if (stat((dir + "/graphics").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
    char* real = realpath(dir.c_str(), nullptr); // BIN/../share/vistaro -> SHARE/vistaro
    if (!real) return "";
    dir = real;
    // realpath allocates its result with malloc when given a null buffer, so it is freed here
    // after the copy.
    std::free(real);
    return dir;
}

std::string dataDirectory()
{
    static const std::string dir = [] {
        char exe[4096];
        // readlink adds no terminating zero, so the string is built from the length n.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string installed = n > 0 ? installedDataDirectory(std::string(exe, std::size_t(n))) : "";
        return installed.empty() ? std::string(VISTARO_SOURCE_DATA_DIR) : installed;
    }();
    return dir;
}

std::string graphicsRoot()
{
    const char* root = env("VISTARO_GRAPHICS_ROOT");
    return root ? root : dataDirectory() + "/graphics";
}

std::string controlFifo()
{
    const char* path = env("VISTARO_CONTROL_FIFO");
    return path ? path : "";
}

CascadeRect letterbox(const CascadeDims& inner, const CascadeDims& outer)
{
    // A zero side has no proportions, and a zero inner side would be divided by below.
    if (inner.w == 0 || inner.h == 0 || outer.w == 0 || outer.h == 0) return CascadeRect();
    // Compare inner.w/inner.h with outer.w/outer.h without rounding.
    unsigned long long lhs = static_cast<unsigned long long>(inner.w) * outer.h;
    unsigned long long rhs = static_cast<unsigned long long>(outer.w) * inner.h;
    unsigned long w, h;
    if (lhs >= rhs) { // wider than the outer area: full width
        w = outer.w;
        h = static_cast<unsigned long>((static_cast<unsigned long long>(outer.w) * inner.h + inner.w / 2) / inner.w);
    } else {
        // Inner 1440x1080 in outer 1280x720: 1036800 is less than 1382400, so the height is 720
        // and the width (720 * 1440 + 540) / 1080 = 960, at x 160 and y 0. Adding half the divisor
        // rounds to the nearest pixel.
        h = outer.h;
        w = static_cast<unsigned long>((static_cast<unsigned long long>(outer.h) * inner.w + inner.h / 2) / inner.h);
    }
    if (w > outer.w) w = outer.w;
    if (h > outer.h) h = outer.h;
    // With w and h no larger than the outer size, the unsigned differences cannot wrap. An odd
    // remainder leaves its extra pixel at the right or bottom.
    return CascadeRect(static_cast<long>((outer.w - w) / 2), static_cast<long>((outer.h - h) / 2), w, h);
}

} // namespace platform_config
