#include "imaging/PlaneMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace plane_memory {

namespace {

    // Widths and heights are signed 32-bit quantities in this system, and
    // one plane never takes more than 2 GiB: anything larger is reported as
    // out of memory before any allocation is tried.
    constexpr long kMaxSide = 0x7FFFFFFFL;
    constexpr long long kMaxSamples = 1LL << 31;

    bool sizeFits(long width, long height)
    {
        return width <= kMaxSide && height <= kMaxSide && static_cast<long long>(width) * height <= kMaxSamples;
    }

    constexpr size_t kPage = 4096;
    constexpr size_t kHugePage = size_t(2) << 20;
    constexpr size_t kMappedBlock = size_t(768) << 10;
    constexpr size_t kHugeBlock = kHugePage / 4 * 3;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr bool kMapping = true;

    // A new mapping of at least bytes, zero-filled by the kernel; null when
    // the system refuses it. *length receives its size.
    unsigned char* mapBlock(size_t bytes, size_t* length)
    {
        const bool huge = bytes >= kHugeBlock;
        const size_t unit = huge ? kHugePage : kPage;
        const size_t rounded = (bytes + unit - 1) / unit * unit;
        const size_t slack = huge ? kHugePage : 0; // room to align the start
        void* raw = mmap(nullptr, rounded + slack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        if (huge) {
            const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
            if (aligned > start) munmap(raw, aligned - start);
            const uintptr_t end = start + rounded + slack;
            if (end > aligned + rounded)
                munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
            start = aligned;
            madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE); // advice only
        }
        *length = rounded;
        return reinterpret_cast<unsigned char*>(start);
    }

    void unmapBlock(unsigned char* base, size_t length) { munmap(base, length); }
#else
    constexpr bool kMapping = false;
    unsigned char* mapBlock(size_t, size_t*) { return nullptr; }
    void unmapBlock(unsigned char*, size_t) { }
#endif

    // Freed mapped blocks waiting for reuse. Shared by all threads.
    class KeptBlocks {
    public:
        // The smallest kept block of at least bytes and at most twice that,
        // taken out; null when none.
        unsigned char* take(size_t bytes, size_t* length)
        {
            std::lock_guard<std::mutex> hold(lock);
            int best = -1;
            for (int i = 0; i < count; ++i)
                if (kept[i].length >= bytes && kept[i].length / 2 <= bytes && (best < 0 || kept[i].length < kept[best].length))
                    best = i;
            if (best < 0) return nullptr;
            unsigned char* base = kept[best].base;
            *length = kept[best].length;
            total -= kept[best].length;
            kept[best] = kept[--count];
            return base;
        }
        // Keeps the block when there is room; false leaves it to the caller.
        bool keep(unsigned char* base, size_t length)
        {
            std::lock_guard<std::mutex> hold(lock);
            if (count >= limits.blocks || total + length > limits.bytes) return false;
            kept[count++] = { base, length };
            total += length;
            return true;
        }
        void setLimits(KeptLimits wanted)
        {
            if (wanted.blocks < 0) wanted.blocks = 0;
            if (wanted.blocks > kMaxKeptBlocks) wanted.blocks = kMaxKeptBlocks;
            std::lock_guard<std::mutex> hold(lock);
            limits = wanted;
            // Release the largest blocks first until both caps hold.
            while (count > 0 && (count > limits.blocks || total > limits.bytes)) {
                int largest = 0;
                for (int i = 1; i < count; ++i)
                    if (kept[i].length > kept[largest].length) largest = i;
                unmapBlock(kept[largest].base, kept[largest].length);
                total -= kept[largest].length;
                kept[largest] = kept[--count];
            }
        }
        KeptLimits currentLimits()
        {
            std::lock_guard<std::mutex> hold(lock);
            return limits;
        }
        KeptUsage usage()
        {
            std::lock_guard<std::mutex> hold(lock);
            return { count, total };
        }

    private:
        struct Block {
            unsigned char* base;
            size_t length;
        };
        std::mutex lock;
        Block kept[kMaxKeptBlocks];
        int count = 0;
        size_t total = 0;
        KeptLimits limits = kDefaultKeptLimits;
    };

    // Never destroyed: planes may be released during static destruction.
    KeptBlocks& keptBlocks()
    {
        static KeptBlocks* blocks = new KeptBlocks;
        return *blocks;
    }

    constexpr size_t kStagger = 1024 + 64;
    constexpr size_t kStaggers = 4;
    std::atomic<unsigned> nextStagger { 0 };

} // namespace

// The array has two more entries, after the columns: the end and the start
// of the block's mapping, both null for a malloc block.
unsigned char** allocateColumns(long width, long height, Fill fill)
{
    if (!sizeFits(width, height)) return nullptr;
    const bool zeroFill = fill == Fill::Zeroed;
    unsigned char** columns = new (std::nothrow) unsigned char*[width + 2];
    if (columns == nullptr) return nullptr;
    columns[width] = columns[width + 1] = nullptr;
    if (width == 0) return columns;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytes == 0) bytes = 1; // columns still need a distinct block to own
    unsigned char* base = nullptr;
    if (kMapping && bytes >= kMappedBlock) {
        const size_t need = bytes + kStagger * (kStaggers - 1);
        size_t mapped = 0;
        unsigned char* mapping = keptBlocks().take(need, &mapped);
        const bool kept = mapping != nullptr;
        if (!kept) mapping = mapBlock(need, &mapped);
        if (mapping != nullptr) {
            columns[width] = mapping + mapped;
            columns[width + 1] = mapping;
            base = mapping + kStagger * (nextStagger.fetch_add(1, std::memory_order_relaxed) % kStaggers);
            // A fresh mapping is zero already; a kept one holds old samples.
            if (zeroFill && kept) std::memset(base, 0, bytes);
        }
    }
    if (base == nullptr) {
        void* block = zeroFill ? std::calloc(bytes, 1) : std::malloc(bytes);
        if (block == nullptr) {
            delete[] columns;
            return nullptr;
        }
        base = static_cast<unsigned char*>(block);
    }
    for (long x = 0; x < width; ++x)
        columns[x] = base + static_cast<size_t>(x) * height;
    return columns;
}

// The block is owned through column 0, or through the mapping recorded after
// the columns.
void freeColumns(unsigned char** columns, long width)
{
    if (columns == nullptr) return;
    if (width > 0) {
        if (columns[width] != nullptr) {
            unsigned char* mapping = columns[width + 1];
            const size_t length = static_cast<size_t>(columns[width] - mapping);
            if (!keptBlocks().keep(mapping, length)) unmapBlock(mapping, length);
        } else {
            std::free(columns[0]);
        }
    }
    delete[] columns;
}

void setKeptLimits(KeptLimits limits) { keptBlocks().setLimits(limits); }

KeptLimits keptLimits() { return keptBlocks().currentLimits(); }

KeptUsage keptUsage() { return keptBlocks().usage(); }

} // namespace plane_memory
