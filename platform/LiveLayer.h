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

#include "core/LivePicture.h"
#include "platform/CascadeGeometry.h"

namespace live_layer {

using Colour = LiveColour;
using Image = LiveImage;
using Caption = LiveCaption;

struct Cell {
    std::shared_ptr<const Image> image; // null: nothing in the cell
    CascadeRect dest; // output pixels
    bool keepAspect = true;
    std::shared_ptr<const Caption> caption; // may be null
    CascadeRect captionDest; // output pixels
    std::shared_ptr<const Caption> urlCaption; // the camera's URL at the foot; may be null
    CascadeRect urlCaptionDest; // output pixels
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
