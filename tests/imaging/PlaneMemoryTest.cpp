// The kept-block cache of large planes: reuse, zero-filling of reused
// blocks, and the settable caps.
#include "imaging/PlaneMemory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plane_memory;

namespace {

// 1280 x 720: a mapped block, below the huge-page size.
constexpr long kWide = 1280, kTall = 720;

struct RestoreLimits {
    ~RestoreLimits() { setKeptLimits(kDefaultKeptLimits); }
};

} // namespace

TEST(PlaneMemory, small_planes_are_never_kept)
{
    setKeptLimits({ 0, 0 }); // empty the cache
    RestoreLimits restore;
    setKeptLimits(kDefaultKeptLimits);
    unsigned char** columns = allocateColumns(100, 100, Fill::Zeroed);
    ASSERT_NE(columns, nullptr);
    freeColumns(columns, 100);
    EXPECT_EQ(keptUsage().blocks, 0);
}

#if defined(__linux__)
TEST(PlaneMemory, freed_large_plane_is_reused_and_zeroed_on_request)
{
    setKeptLimits({ 0, 0 });
    RestoreLimits restore;
    setKeptLimits(kDefaultKeptLimits);
    unsigned char** first = allocateColumns(kWide, kTall, Fill::Unset);
    ASSERT_NE(first, nullptr);
    std::memset(first[0], 0xAB, static_cast<size_t>(kWide) * kTall);
    freeColumns(first, kWide);
    ASSERT_EQ(keptUsage().blocks, 1);

    unsigned char** again = allocateColumns(kWide, kTall, Fill::Zeroed);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(keptUsage().blocks, 0);
    for (long x = 0; x < kWide; x += 97)
        for (long y = 0; y < kTall; y += 13)
            ASSERT_EQ(again[x][y], 0) << x << "," << y;
    freeColumns(again, kWide);
}

// A small plane does not take a block more than twice its size.
TEST(PlaneMemory, kept_block_not_taken_by_much_smaller_plane)
{
    setKeptLimits({ 0, 0 });
    RestoreLimits restore;
    setKeptLimits(kDefaultKeptLimits);
    freeColumns(allocateColumns(2 * kWide, 2 * kTall, Fill::Unset), 2 * kWide);
    ASSERT_EQ(keptUsage().blocks, 1);
    unsigned char** small = allocateColumns(kWide, kTall, Fill::Unset);
    EXPECT_EQ(keptUsage().blocks, 1);
    freeColumns(small, kWide);
}

TEST(PlaneMemory, caps_bound_the_cache_and_lowering_them_releases_blocks)
{
    setKeptLimits({ 0, 0 });
    RestoreLimits restore;
    setKeptLimits({ 3, size_t(64) << 20 });
    unsigned char** planes[5];
    for (auto& p : planes)
        ASSERT_NE(p = allocateColumns(kWide, kTall, Fill::Unset), nullptr);
    for (auto& p : planes)
        freeColumns(p, kWide);
    EXPECT_EQ(keptUsage().blocks, 3);
    EXPECT_EQ(keptLimits().blocks, 3);

    // The byte cap: one 900 KiB block fits in 1 MiB, two do not.
    setKeptLimits({ 3, size_t(1) << 20 });
    EXPECT_EQ(keptUsage().blocks, 1);
    EXPECT_LE(keptUsage().bytes, size_t(1) << 20);

    setKeptLimits({ 0, 0 });
    EXPECT_EQ(keptUsage().blocks, 0);
    EXPECT_EQ(keptUsage().bytes, 0u);

    // More blocks than the cache can ever hold are clamped to its size.
    setKeptLimits({ 1000, size_t(1) << 30 });
    EXPECT_EQ(keptLimits().blocks, kMaxKeptBlocks);
}
#endif

TEST(PlaneMemory, oversized_planes_are_refused_before_any_allocation)
{
    EXPECT_EQ(allocateColumns(0x80000000L, 1, Fill::Unset), nullptr);
    EXPECT_EQ(allocateColumns(1L << 16, (1L << 15) + 1, Fill::Unset), nullptr);
}
