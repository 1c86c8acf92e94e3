#pragma once
// A small 5 x 7 bitmap font for the simulator's captions.
#include <cstdint>

namespace camsim {

// Seven rows, bit 4 the leftmost pixel. Lower case maps to upper case; unknown characters to '?'.
const uint8_t* glyphRows(char c);

} // namespace camsim
