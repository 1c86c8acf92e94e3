// Text as coverage: one alpha byte per pixel, rows of width bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CascadeFont.h"

namespace font_render {

// False for empty text or a failure; w and h then 0.
bool coverage(const CascadeFont::Face& face, const char* text, std::vector<std::uint8_t>& alpha,
              unsigned long& w, unsigned long& h);

} // namespace font_render
