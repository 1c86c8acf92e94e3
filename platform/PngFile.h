#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG pictures through libpng alone: the program's own pictures and the
// screen snapshots are all it reads and writes, and a general image loader
// would map TIFF, WebP and their codecs into every process.
namespace png_file {

// Reads a PNG of any colour type and depth as straight-alpha ARGB
// (0xAARRGGBB), rows packed; palette, grey, 16-bit and tRNS transparency are
// expanded. False with a reason in error for a missing, damaged or too
// large file, leaving pixels empty.
bool read(const char* path, unsigned long maxSide, std::vector<std::uint32_t>& pixels, unsigned long& width,
          unsigned long& height, std::string& error);

// Writes ARGB rows (pitch in bytes) as an 8-bit RGBA PNG. False with a reason
// in error when the file cannot be written whole.
bool write(const char* path, const std::uint32_t* argb, int width, int height, int pitch, std::string& error);

} // namespace png_file
