// A growable byte block for whole responses: small on the heap, large on a
// mapping of its own that grows by moving pages (mremap) rather than
// copying bytes and goes back to the system when the block goes.
// Move-only; one owner.
#pragma once

#include <cstddef>

class ByteBlock {
public:
    ByteBlock() = default;
    ~ByteBlock();
    ByteBlock(ByteBlock&& other) noexcept;
    ByteBlock& operator=(ByteBlock&& other) noexcept;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    // A fresh block of size bytes (content lost). False when out of memory.
    bool allocate(std::size_t size);
    // Changes the size keeping the content up to the smaller size. False
    // (block unchanged) when out of memory.
    bool resize(std::size_t size);
    void release();

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0; // usable bytes
    std::size_t m_mapped = 0; // bytes mapped (whole pages); 0 while on the heap
};
