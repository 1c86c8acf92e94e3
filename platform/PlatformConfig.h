// The platform settings, read from the environment (docs/platform.md):
// VISTARO_SCREEN, VISTARO_WINDOW, VISTARO_FULLSCREEN, VISTARO_HEADLESS,
// VISTARO_SETTINGS_DB, VISTARO_GRAPHICS_ROOT, VISTARO_CONTROL_FIFO,
// VISTARO_VIDEO_DRIVER.
// Read on every call, so tests may change them between runs.
#pragma once

#include <string>

#include "platform/CascadeGeometry.h"

namespace platform_config {

CascadeDims screenDims(); // graphics plane; default 1280x720
CascadeDims outputDims(); // window; default the plane size
bool fullscreen();
bool headless(); // VISTARO_HEADLESS, else no DISPLAY/WAYLAND_DISPLAY
// The SDL video driver asked for: VISTARO_VIDEO_DRIVER (which also overrides
// headless running), else SDL_VIDEODRIVER, else "" (SDL's choice).
std::string videoDriver();
bool ownVideoDriver(); // VISTARO_VIDEO_DRIVER is set
// VISTARO_RENDERER=accelerated: draw through the GPU driver. The default,
// SDL's software renderer, is plenty for a picture that changes every few
// seconds, and spares the memory and threads of a GL stack (a software GL
// such as llvmpipe alone costs some 100 MiB and a thread per core).
bool acceleratedRenderer();
// The program's own pictures (graphics/, the logo): SHARE/vistaro of an
// installed program (BIN/../share/vistaro beside its executable, when it
// holds graphics/), else the checkout's assets/.
std::string dataDirectory();
// The data directory of a program whose executable is at this path, when it
// runs from an install; "" otherwise.
std::string installedDataDirectory(const std::string& executable);
std::string graphicsRoot(); // VISTARO_GRAPHICS_ROOT, else dataDirectory()/graphics
std::string controlFifo(); // empty: none

// "WIDTHxHEIGHT" with both from 1 to 16384; false otherwise.
bool parseDims(const char* text, CascadeDims& dims);

// The part of an outer area that an inner aspect ratio fills, centred.
CascadeRect letterbox(const CascadeDims& inner, const CascadeDims& outer);

} // namespace platform_config
