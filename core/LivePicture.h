// A live frame and its caption as they travel from the display step to the
// screen: plain bytes, no library's types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How the frame's samples map to colour.
enum class LiveColour : unsigned char {
    Bt601, // video range (16..235), standard definition
    Bt709, // video range, high definition
    Full, // full range, as JPEG
};

// Planar 4:2:0: Y rows, then U rows, then V rows, each plane at its pitch.
struct LiveImage {
    std::vector<unsigned char> bytes;
    unsigned width = 0;
    unsigned height = 0;
    unsigned yPitch = 0; // bytes per Y row
    unsigned cPitch = 0; // bytes per U or V row
    LiveColour colour = LiveColour::Bt601;
    std::uint64_t serial = 0; // the frame's number in its stream

    unsigned chromaWidth() const { return (width + 1) / 2; }
    unsigned chromaHeight() const { return (height + 1) / 2; }
    // Sizes the planes for width x height (pitches = widths); false when
    // either is 0 or above 8192.
    bool resize(unsigned w, unsigned h);
    const unsigned char* y() const { return bytes.data(); }
    const unsigned char* u() const { return bytes.data() + std::size_t(yPitch) * height; }
    const unsigned char* v() const { return u() + std::size_t(cPitch) * chromaHeight(); }
    unsigned char* y() { return bytes.data(); }
    unsigned char* u() { return bytes.data() + std::size_t(yPitch) * height; }
    unsigned char* v() { return u() + std::size_t(cPitch) * chromaHeight(); }
};

// Straight-alpha ARGB (0xAARRGGBB) drawn over the frame.
struct LiveCaption {
    std::vector<std::uint32_t> pixels;
    unsigned width = 0;
    unsigned height = 0;
};
