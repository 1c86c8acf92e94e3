// Live pictures over the video layer: one planar 4:2:0 frame per cell of
// the screen, each scaled once into its place, with its caption over it,
// all under the graphics plane.
//
// Any thread may show or hide a cell; the state sits under the layer's own
// lock and the user-interface thread uploads and presents it. A frame is
// handed over whole and never written again: fill another one and show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/CascadeGeometry.h"

namespace live_layer {

// How the frame's samples map to colour.
enum class Colour : unsigned char {
    Bt601, // video range (16..235), standard definition
    Bt709, // video range, high definition
    Full, // full range, as JPEG
};

// Planar 4:2:0: Y rows, then U rows, then V rows, each plane at its pitch.
struct Image {
    std::vector<unsigned char> bytes;
    unsigned width = 0;
    unsigned height = 0;
    unsigned yPitch = 0; // bytes per Y row
    unsigned cPitch = 0; // bytes per U or V row
    Colour colour = Colour::Bt601;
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
struct Caption {
    std::vector<std::uint32_t> pixels;
    unsigned width = 0;
    unsigned height = 0;
};

struct Cell {
    std::shared_ptr<const Image> image; // null: nothing in the cell
    CascadeRect dest; // output pixels
    bool keepAspect = true;
    std::shared_ptr<const Caption> caption; // may be null
    CascadeRect captionDest; // output pixels
};

void show(int cell, const Cell& content);
void hide(int cell);
void hideAll();
// The cells on show, by cell number; generation changes with every change.
std::vector<std::pair<int, Cell>> current(std::uint64_t& generation);

// Live frames that reached the screen: each frame counted once, however
// often the screen is presented. For tests and benchmarks.
std::uint64_t framesPresented();
void countPresented(std::uint64_t frames);

} // namespace live_layer
