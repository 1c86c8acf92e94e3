// Plans the 16-row windows of a resample's row map (simd::RowWindows): a
// block of 16 consecutive target rows whose source rows lie within 16 bytes
// of the column is one byte shuffle of a 16-byte load.
#pragma once

#include "imaging/simd/Kernels.h"

#include <cstdint>
#include <memory>

namespace simd {

class RowWindowPlan {
public:
    // Plans the blocks of the row map rows[0 .. h - 1] (non-decreasing, each
    // below sourceHeight); false, with no blocks, when the column or the map
    // is shorter than one window or memory is short.
    bool plan(const uint32_t* rows, long h, long sourceHeight);
    // Valid while this plan lives; no blocks before a successful plan().
    RowWindows windows() const;

private:
    long blocks = 0;
    std::unique_ptr<int32_t[]> start;
    std::unique_ptr<uint8_t[]> index;
};

} // namespace simd
