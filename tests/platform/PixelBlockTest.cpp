// Bitmap pixel memory: zeroed, copied, and cleared without holding on to
// pages that show nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/CascadeBitmap.h"
#include "platform/PixelBlock.h"

namespace {

// Resident KiB of the mapping that holds p, as the system counts a
// process's memory (the shared zero page is not counted).
std::size_t residentKiB(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    auto at = std::uintptr_t(p);
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') != std::string::npos && line.find("kB") == std::string::npos) {
            inside = at >= lo && at < hi;
            continue;
        }
        std::size_t kib = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kib) == 1) return kib;
    }
    ADD_FAILURE() << "no mapping holds " << p;
    return 0;
}

} // namespace

TEST(PixelBlock, clear_zeroes_exactly_the_range_at_any_size_and_offset)
{
    struct Case {
        std::size_t count, first, length;
    } cases[] = {
        { 16, 3, 5 }, // heap block
        { 1 << 20, 0, 1 << 20 }, // mapped, whole
        { 1 << 20, 1000, 300000 }, // mapped, ragged edges round whole pages
        { 1 << 20, 5, 7 }, // mapped, inside one page
        { 1 << 20, (1 << 20) - 10, 100 }, // runs past the end: clipped
    };
    for (const Case& c : cases) {
        PixelBlock block(c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(block.data()[i], 0u);
        for (std::size_t i = 0; i < c.count; ++i)
            block.data()[i] = std::uint32_t(i) | 0x80000000u;
        block.clear(c.first, c.length);
        for (std::size_t i = 0; i < c.count; ++i) {
            bool cleared = i >= c.first && i < c.first + c.length;
            ASSERT_EQ(block.data()[i], cleared ? 0u : (std::uint32_t(i) | 0x80000000u)) << c.count << " " << c.first << " at " << i;
        }
        PixelBlock copy(block);
        ASSERT_EQ(copy.size(), block.size());
        for (std::size_t i = 0; i < c.count; i += 997)
            EXPECT_EQ(copy.data()[i], block.data()[i]);
    }
}

TEST(PixelBlock, transparent_plane_holds_no_pages_but_the_drawn_ones)
{
    // A 1920 x 1080 plane: nothing resident when made, the drawn rows once
    // drawn, and nothing again once a paint clears it whole.
    CascadeBitmap plane(CascadeDims(1920, 1080));
    const void* pixels = plane.GetPixels();
    // The system may merge the plane's mapping with neighbours of the same
    // kind (a sanitizer's, say): measured from what the mapping holds now.
    const std::size_t base = residentKiB(pixels);
    EXPECT_LT(base, 8000u); // not the plane's 8,100 KiB
    plane.FillRectangle(CascadeRect(0, 0, 1920, 1080), CascadeColor(0, 0, 0, 0));
    EXPECT_LT(residentKiB(pixels), base + 64);
    plane.FillRectangle(CascadeRect(1700, 900, 100, 100), CascadeColor(255, 255, 255, 255));
    std::size_t drawn = residentKiB(pixels);
    EXPECT_GE(drawn, base + 380);
    EXPECT_LE(drawn, base + 900); // about a page per row
    // A transparent window over part of it clears without touching more.
    plane.FillRectangle(CascadeRect(0, 0, 1000, 1080), CascadeColor(0, 0, 0, 0));
    EXPECT_LE(residentKiB(pixels), drawn + 64);
    EXPECT_EQ(plane.GetPixel(1750, 950).a, 255);
    plane.FillRectangle(CascadeRect(0, 0, 1920, 1080), CascadeColor(0, 0, 0, 0));
    EXPECT_LT(residentKiB(pixels), base + 64);
    EXPECT_EQ(plane.GetPixel(1750, 950).a, 0);
}
