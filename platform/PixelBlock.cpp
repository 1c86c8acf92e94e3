#include "platform/PixelBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// From here a block is a mapping of its own (a 256 x 256 picture).
constexpr std::size_t kMappedFrom = 256 << 10;

std::size_t pageSize()
{
    static const std::size_t size = [] {
        long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? std::size_t(p) : std::size_t(4096);
    }();
    return size;
}

void zeroWritten(std::uint32_t* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (p[i]) p[i] = 0;
}

} // namespace

PixelBlock::PixelBlock(std::size_t count)
    : m_count(count)
{
    if (count > (std::size_t(-1) >> 3)) throw std::bad_alloc();
    std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(std::uint32_t);
#ifdef MAP_ANONYMOUS
    if (bytes >= kMappedFrom) {
        std::size_t length = (bytes + pageSize() - 1) & ~(pageSize() - 1);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<std::uint32_t*>(p);
        m_mapped = length;
        return;
    }
#endif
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
#ifdef MAP_ANONYMOUS
    if (m_mapped) {
        munmap(m_data, m_mapped);
        return;
    }
#endif
    std::free(m_data);
}

void PixelBlock::clear(std::size_t first, std::size_t count)
{
    if (first >= m_count) return;
    count = std::min(count, m_count - first);
    std::uint32_t* begin = m_data + first;
    std::uint32_t* end = begin + count;
#if defined(MAP_ANONYMOUS) && defined(MADV_DONTNEED)
    if (m_mapped) {
        auto page = std::uintptr_t(pageSize());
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
