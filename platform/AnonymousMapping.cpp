/*
 * Takes zero-filled private memory straight from mmap; the rounded length that map reports is the
 * one to keep and hand to unmap.
 */
#include "platform/AnonymousMapping.h"

#include <sys/mman.h>
#include <unistd.h>

namespace anonymous_mapping {

std::size_t pageSize()
{
    static const std::size_t size = [] {
        long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? std::size_t(p) : std::size_t(4096);
    }();
    return size;
}

void* map(std::size_t bytes, bool hugePages, std::size_t& length)
{
    length = 0;
#ifdef MAP_ANONYMOUS
    const std::size_t step = hugePages ? std::size_t(2) << 20 : pageSize();
    // Sizes so large that rounding up would wrap around to a small number are refused.
    if (bytes == 0 || bytes > ~std::size_t(0) - step) return nullptr;
    // Works because step is a power of two: 5000 bytes with 4096-byte pages gives 9095 & ~4095 =
    // 8192.
    std::size_t rounded = (bytes + step - 1) & ~(step - 1);
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (hugePages) madvise(p, rounded, MADV_HUGEPAGE); // advice only
#endif
    length = rounded;
    return p;
#else
    (void)bytes;
    (void)hugePages;
    return nullptr;
#endif
}

void unmap(void* memory, std::size_t length)
{
#ifdef MAP_ANONYMOUS
    if (memory && length) munmap(memory, length);
#else
    (void)memory;
    (void)length;
#endif
}

} // namespace anonymous_mapping
