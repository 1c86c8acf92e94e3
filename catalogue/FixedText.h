// A float as printf's "%f" writes it (six decimals, correctly rounded), but
// several times faster: writing a catalogue of a million longitudes spends
// most of its time there.
#pragma once

#include <cstddef>

// Writes the text and a NUL into out (at least kFixedTextSize bytes) and
// returns its length.
constexpr size_t kFixedTextSize = 64;
size_t formatFixed6(float value, char* out);
