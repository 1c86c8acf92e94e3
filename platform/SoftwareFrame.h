// Draws a whole output frame in main memory, straight into a 32-bit XRGB
// target such as a window's framebuffer: the video layer's 4:2:2 source
// converted and scaled into its destination, the graphics plane blended
// over it. Nothing of either is copied anywhere first, so a frame costs one
// pass over the output and no memory beyond a few rows.
#pragma once

#include <cstdint>
#include <vector>

namespace software_frame {

struct Target {
    std::uint32_t* pixels = nullptr; // 0x??RRGGBB; the top byte is written 0xff
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes per row
};

// Integer rectangle of target pixels.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// Where a source lands, in target pixels; may reach outside the target.
struct Place {
    double x = 0, y = 0, w = 0, h = 0;
};

// A 4:2:2 picture: pixel pairs as bytes V Y0 U Y1, full-range (JPEG) YCbCr.
// An odd last pixel has V and Y only and takes U from the pair before.
struct Video {
    const unsigned char* bytes = nullptr;
    unsigned long pitch = 0; // pixels per row
    unsigned long width = 0;
    unsigned long height = 0;
};

// A planar 4:2:0 picture: Y, U and V planes, chroma at half width and height.
enum class Matrix { Bt601,
                    Bt709,
                    Full };
struct Video420 {
    const unsigned char* y = nullptr;
    const unsigned char* u = nullptr;
    const unsigned char* v = nullptr;
    unsigned long yPitch = 0; // bytes per row
    unsigned long cPitch = 0;
    unsigned long width = 0;
    unsigned long height = 0;
    Matrix matrix = Matrix::Bt601; // Bt601 and Bt709 are video range (16..235)
};

// Straight-alpha ARGB picture, 0xAARRGGBB.
struct Plane {
    const std::uint32_t* pixels = nullptr;
    unsigned long width = 0;
    unsigned long height = 0;
};

// Per row of a plane, the columns [first, end) outside which every pixel
// is fully transparent; first == end for an empty row.
struct Span {
    std::uint32_t first = 0, end = 0;
};
void findSpans(const Plane& plane, std::vector<Span>& spans);

Box intersect(const Box& a, const Box& b);

// Black over the whole of area (clipped to the target), except keep.
void clearAround(const Target& target, const Box& area, const Box& keep);

// The video scaled into place (bilinear; an exact copy when place has the
// source's size at whole pixels), only where clip allows. Returns the
// part of the target it covered.
Box drawVideo(const Target& target, const Video& video, const Place& place, const Box& clip);

// The same for a 4:2:0 picture.
Box drawVideo(const Target& target, const Video420& video, const Place& place, const Box& clip);

// The plane blended over what is there (bilinear on premultiplied colour
// when scaled), skipping the transparent parts that spans name.
void blendPlane(const Target& target, const Plane& plane, const std::vector<Span>& spans, const Place& place);

} // namespace software_frame
