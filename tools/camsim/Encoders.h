#pragma once
// Turn a canvas into the bytes a camera sends.
#include "tools/camsim/Canvas.h"

#include <string>

namespace camsim {

// Baseline JPEG; false with error filled when libjpeg fails.
bool encodeJpeg(const Canvas& canvas, int quality, std::string& out, std::string& error);

// GIF with one 256-colour palette (a colour cube and a grey ramp).
bool encodeGif(const Canvas& canvas, std::string& out, std::string& error);

} // namespace camsim
