// What the video layer shows: the last frame a scaler showed, handed from
// any thread to the user-interface thread, which uploads and presents it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/CascadeGeometry.h"

// Scaler memory: a frame's block. Large ones are mappings of their own,
// so that a replaced frame's memory goes back to the system at once rather
// than staying in the heap.
struct ScalerBlockFree {
    std::size_t mapped = 0; // bytes mapped; 0: from the heap
    void operator()(unsigned char* bytes) const;
};
struct ScalerBlock {
    std::unique_ptr<unsigned char[], ScalerBlockFree> bytes;
    std::size_t size = 0;
    // Held by the screen while it reads the bytes and by a writer filling a
    // shown block again in place, so the screen never reads half a frame.
    std::mutex use;
    // Under use: false from the start of a rewrite in place until it has
    // finished; a rewrite that failed part-way leaves it false, and the
    // screen draws black rather than what is left in the block.
    bool whole = true;
};

namespace video_layer {

struct Frame {
    std::shared_ptr<ScalerBlock> block; // null: nothing shown
    CascadeDims source;
    unsigned long pitch = 0; // pixels per row
    CascadeRect dest; // output pixels
    bool keepAspect = false;
    bool cropSet = false;
    CascadeRect crop;
};

void show(const void* owner, const Frame& frame);
void hide(const void* owner); // only if owner's frame is on show
// The frame on show; generation changes with every show and hide.
Frame current(std::uint64_t& generation);

// Scaler memory.
unsigned char* allocate(std::size_t bytes);
bool release(unsigned char* vram);
std::shared_ptr<ScalerBlock> find(unsigned char* vram);

} // namespace video_layer
