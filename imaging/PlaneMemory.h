// Where plane samples live. A plane is one block of width x height bytes
// with an array of column pointers into it (see Bitmap.h).
//
// Policy:
// - Blocks under 768 KiB come from malloc.
// - Blocks of 768 KiB and more (a 1280 x 720 plane is 900 KiB) get a mapping
//   of their own; from 1.5 MiB the mapping is aligned to and advised for
//   transparent huge pages, one page fault per 2 MiB instead of 512 (smaller
//   ones would waste too much of a 2 MiB page).
// - Freed mappings are kept for the next planes, by default at most 8 blocks
//   and 12 MiB in all: the viewer makes planes of the same few sizes picture
//   after picture, and a fresh page costs a fault and the kernel's clearing.
//   A plane takes the smallest kept block that fits it, and never one more
//   than twice its size, so a small plane does not pin a large block.
// - Mapped planes start at one of four offsets 1088 bytes apart: planes made
//   together (the three colour planes of a picture) would otherwise put the
//   same sample of each on the same cache set.
// Where the system has no such mappings (not Linux), every block comes from
// malloc and nothing is kept.
//
// Thread-safe: planes are made and freed on any thread.
#pragma once

#include <cstddef>

namespace plane_memory {

enum class Fill { Zeroed,
                  Unset };

// width + 2 column pointers over one block of width x height samples (the
// two after the columns record a mapping); null when out of memory or when
// the plane would pass 2^31 samples or a side of 2^31 - 1. Unset samples are
// for callers that write every one before reading any.
unsigned char** allocateColumns(long width, long height, Fill fill);
// Releases what allocateColumns made for the same width; null is ignored.
void freeColumns(unsigned char** columns, long width);

// The kept-block cache's caps: blocks at most (up to kMaxKeptBlocks) and
// bytes at most. Lowering them releases kept blocks beyond the new caps at
// once. Set by a caller that knows how many planes its layout keeps alive.
constexpr int kMaxKeptBlocks = 64;
struct KeptLimits {
    int blocks;
    size_t bytes;
};
constexpr KeptLimits kDefaultKeptLimits { 8, size_t(12) << 20 };
void setKeptLimits(KeptLimits limits);
KeptLimits keptLimits();

// What the cache holds now, for tests and benchmarks.
struct KeptUsage {
    int blocks;
    size_t bytes;
};
KeptUsage keptUsage();

} // namespace plane_memory
