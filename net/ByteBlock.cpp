#include "net/ByteBlock.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// Small blocks live on the heap, whose warm pages are reused from one
// download to the next; past this size a block moves to a mapping of its
// own, which grows without copying and leaves no hole in the heap.
const std::size_t kHeapLimit = 4u * 1024 * 1024;
const std::size_t kHugePage = 2u * 1024 * 1024;

std::size_t pageRound(std::size_t size)
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Large mappings ask for huge pages: far fewer page faults while filling.
void adviseHuge(char* data, std::size_t mapped)
{
    if (mapped >= 2 * kHugePage)
        madvise(data, mapped, MADV_HUGEPAGE);
}

char* mapBytes(std::size_t mapped)
{
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    adviseHuge(static_cast<char*>(p), mapped);
    return static_cast<char*>(p);
}

} // namespace

ByteBlock::~ByteBlock()
{
    release();
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, 0))
{
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

bool ByteBlock::allocate(std::size_t size)
{
    release();
    return resize(size);
}

bool ByteBlock::resize(std::size_t size)
{
    std::size_t want = size == 0 ? 1 : size;
    if (m_mapped != 0) {
        std::size_t mapped = pageRound(want);
        if (mapped != m_mapped) {
            void* p = mremap(m_data, m_mapped, mapped, MREMAP_MAYMOVE);
            if (p == MAP_FAILED)
                return false;
            m_data = static_cast<char*>(p);
            m_mapped = mapped;
            adviseHuge(m_data, m_mapped);
        }
    } else if (want <= kHeapLimit) {
        char* p = static_cast<char*>(std::realloc(m_data, want));
        if (!p)
            return false;
        m_data = p;
    } else {
        // Leaving the heap: one copy of at most kHeapLimit bytes.
        std::size_t mapped = pageRound(want);
        char* p = mapBytes(mapped);
        if (!p)
            return false;
        if (m_data) {
            std::memcpy(p, m_data, m_size < want ? m_size : want);
            std::free(m_data);
        }
        m_data = p;
        m_mapped = mapped;
    }
    m_size = size;
    return true;
}

void ByteBlock::release()
{
    if (m_mapped != 0)
        munmap(m_data, m_mapped);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}
