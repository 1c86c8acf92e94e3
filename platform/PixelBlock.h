// The pixels of a bitmap. Large blocks are anonymous mappings: they start as
// the system's shared zero pages, and clearing whole pages hands them back,
// so a mostly transparent picture (the graphics plane between menus) holds
// memory only where something is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

class PixelBlock {
public:
    explicit PixelBlock(std::size_t count); // all 0; throws std::bad_alloc
    PixelBlock(const PixelBlock& other);
    PixelBlock& operator=(const PixelBlock&) = delete;
    ~PixelBlock();

    std::uint32_t* data() { return m_data; }
    const std::uint32_t* data() const { return m_data; }
    std::size_t size() const { return m_count; }

    // Sets [first, first + count) to 0 without touching what already is:
    // whole pages go back to the system, and elsewhere only non-zero
    // pixels are written.
    void clear(std::size_t first, std::size_t count);

private:
    std::uint32_t* m_data = nullptr;
    std::size_t m_count = 0;
    std::size_t m_mapped = 0; // bytes mapped; 0: from the heap
};
