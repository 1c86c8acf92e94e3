/*
 * Splits a row map into blocks of 16 and records, where a block's sources fit one 16-byte load,
 * that load's start and the 16 offsets into it.
 */
#include "imaging/simd/RowWindows.h"

#include <algorithm>
#include <new>

namespace simd {

bool RowWindowPlan::plan(const uint32_t* rows, long h, long sourceHeight)
{
    // Cleared first, so a failed plan also drops the blocks of an earlier one.
    blocks = 0;
    if (sourceHeight < 16 || h < 16) return false;
    const long count = h / 16;
    start.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
    index.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count) * 16]);
    if (!start || !index) return false;
    for (long k = 0; k < count; ++k) {
        const uint32_t* r = rows + 16 * k;
        // The window must stay inside the column.
        const long first = std::min<long>(r[0], sourceHeight - 16);
        start[k] = -1;
        // With 100 source rows, a block reading rows 90 to 99 starts at 84 and its last offset is
        // 15, which fits; one reading 0 to 30 keeps -1.
        if (static_cast<long>(r[15]) - first >= 16) continue;
        start[k] = static_cast<int32_t>(first);
        for (int i = 0; i < 16; ++i)
            index[16 * k + i] = static_cast<uint8_t>(r[i] - first);
    }
    blocks = count;
    return true;
}

RowWindows RowWindowPlan::windows() const
{
    RowWindows w;
    if (blocks > 0) {
        w.blocks = blocks;
        w.start = start.get();
        w.index = index.get();
    }
    return w;
}

} // namespace simd
