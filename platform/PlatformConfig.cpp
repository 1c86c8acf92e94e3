#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <cstring>

#ifndef VISTARO_GRAPHICS_DIR
#define VISTARO_GRAPHICS_DIR "assets/graphics"
#endif

namespace platform_config {

namespace {

    const char* env(const char* name)
    {
        const char* value = std::getenv(name);
        return (value && *value) ? value : nullptr;
    }

    bool envFlag(const char* name, bool fallback)
    {
        const char* value = env(name);
        if (!value) return fallback;
        return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "no") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "off") == 0);
    }

} // namespace

bool parseDims(const char* text, CascadeDims& dims)
{
    if (!text) return false;
    char* end = nullptr;
    unsigned long w = std::strtoul(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* second = end + 1;
    unsigned long h = std::strtoul(second, &end, 10);
    if (end == second || *end != '\0') return false;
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
    CascadeDims dims = screenDims();
    parseDims(env("VISTARO_WINDOW"), dims);
    return dims;
}

bool fullscreen() { return envFlag("VISTARO_FULLSCREEN", false); }

bool headless()
{
    bool noDisplay = !env("DISPLAY") && !env("WAYLAND_DISPLAY");
    return envFlag("VISTARO_HEADLESS", noDisplay);
}

bool acceleratedRenderer()
{
    const char* value = env("VISTARO_RENDERER");
    return value && std::strcmp(value, "accelerated") == 0;
}

std::string graphicsRoot()
{
    const char* root = env("VISTARO_GRAPHICS_ROOT");
    return root ? root : VISTARO_GRAPHICS_DIR;
}

std::string controlFifo()
{
    const char* path = env("VISTARO_CONTROL_FIFO");
    return path ? path : "";
}

CascadeRect letterbox(const CascadeDims& inner, const CascadeDims& outer)
{
    if (inner.w == 0 || inner.h == 0 || outer.w == 0 || outer.h == 0) return CascadeRect();
    // Compare inner.w/inner.h with outer.w/outer.h without rounding.
    unsigned long long lhs = static_cast<unsigned long long>(inner.w) * outer.h;
    unsigned long long rhs = static_cast<unsigned long long>(outer.w) * inner.h;
    unsigned long w, h;
    if (lhs >= rhs) { // wider than the outer area: full width
        w = outer.w;
        h = static_cast<unsigned long>((static_cast<unsigned long long>(outer.w) * inner.h + inner.w / 2) / inner.w);
    } else {
        h = outer.h;
        w = static_cast<unsigned long>((static_cast<unsigned long long>(outer.h) * inner.w + inner.h / 2) / inner.h);
    }
    if (w > outer.w) w = outer.w;
    if (h > outer.h) h = outer.h;
    return CascadeRect(static_cast<long>((outer.w - w) / 2), static_cast<long>((outer.h - h) / 2), w, h);
}

} // namespace platform_config
