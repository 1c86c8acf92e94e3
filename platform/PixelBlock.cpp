/*
 * Allocates, copies and clears zeroed pixels while writing to as few pages as it can. Blocks of
 * 256 KiB or more are tried as a mapping first; smaller ones, and those the mapping fails for,
 * come from calloc. m_mapped records which it was, and both the destructor and clear go by it.
 */
#include "platform/PixelBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/AnonymousMapping.h"

namespace {

// From here a block is a mapping of its own (a 256 x 256 picture).
constexpr std::size_t kMappedFrom = 256 << 10;

// Reads before writing, because storing even a 0 would give a shared zero page memory of its own.
void zeroWritten(std::uint32_t* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (p[i]) p[i] = 0;
}

} // namespace

PixelBlock::PixelBlock(std::size_t count)
    : m_count(count)
{
    // Keeps the multiplication by 4 below from overflowing.
    if (count > (std::size_t(-1) >> 3)) throw std::bad_alloc();
    // An empty block still gets room for one pixel, so a null pointer can only mean failure.
    std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(std::uint32_t);
    if (bytes >= kMappedFrom)
        m_data = static_cast<std::uint32_t*>(anonymous_mapping::map(bytes, false, m_mapped));
    if (m_data) return;
    m_data = static_cast<std::uint32_t*>(std::calloc(bytes, 1));
    if (!m_data) throw std::bad_alloc();
}

PixelBlock::PixelBlock(const PixelBlock& other)
    : PixelBlock(other.m_count)
{
    // Zero pixels stay untouched here too.
    for (std::size_t i = 0; i < m_count; ++i)
        if (other.m_data[i]) m_data[i] = other.m_data[i];
}

PixelBlock::~PixelBlock()
{
    if (m_mapped)
        anonymous_mapping::unmap(m_data, m_mapped);
    else
        std::free(m_data);
}

void PixelBlock::clear(std::size_t first, std::size_t count)
{
    if (first >= m_count) return;
    // Compares with what is left after first, since first + count could overflow.
    count = std::min(count, m_count - first);
    std::uint32_t* begin = m_data + first;
    std::uint32_t* end = begin + count;
#ifdef MADV_DONTNEED
    if (m_mapped) {
        auto page = std::uintptr_t(anonymous_mapping::pageSize());
        // Rounds the start up and the end down to whole pages, as the edge pages may hold pixels
        // outside the range. With pages of 4096, bytes 1000 to 10000 give lo 4096 and hi 8192, and
        // the two edges are zeroed by hand. A range without a whole page goes to the plain loop at
        // the end.
        auto lo = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
        auto hi = std::uintptr_t(end) & ~(page - 1);
        // A private anonymous page given back reads as zero from then on.
        if (hi > lo && madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) {
            zeroWritten(begin, (lo - std::uintptr_t(begin)) / sizeof(std::uint32_t));
            zeroWritten(reinterpret_cast<std::uint32_t*>(hi), (std::uintptr_t(end) - hi) / sizeof(std::uint32_t));
            return;
        }
    }
#endif
    zeroWritten(begin, count);
}
