/*
 * Checks how much plane memory may be kept for reuse, as a block count and a byte total derived
 * from grid, stretching and screen size. The first test calls the calculation directly. The second
 * goes through refreshDesktop, which reads the global layout, so the globals must be set before
 * each refresh.
 */
#include "display/KeptPlanes.h"
#include "display/Desktop.h"

#include "DisplayFixture.h"

namespace {

TEST(KeptPlanes, limits_follow_the_layout)
{
    constexpr size_t MiB = size_t(1) << 20;
    struct {
        int grid;
        bool stretch;
        long w, h;
        int blocks;
        // 1920 x 1080 is 2,073,600 bytes, just under 2 MiB, so three blocks come to 6 MiB. 1280 x
        // 720 is exactly 225 pages of 4096 bytes, and the limit grants each block one page more.
        size_t bytes;
    } cases[] = {
        { 1, false, 1920, 1080, 3, 6 * MiB }, // one picture's planes, 2 MiB mappings
        { 1, true, 1920, 1080, 6, 12 * MiB }, // and its stretched copy
        { 4, false, 1920, 1080, 6, 12 * MiB }, // the canvas and one picture being fitted
        { 2, true, 1920, 1080, 6, 12 * MiB },
        { 1, false, 1280, 720, 3, 3 * (1280 * 720 + 4096) }, // under 1.5 MiB: whole pages
        { 3, false, 1280, 720, 6, 6 * (1280 * 720 + 4096) },
    };
    for (auto c : cases) {
        const plane_memory::KeptLimits got = keptLimitsForLayout(c.grid, c.stretch, c.w, c.h);
        EXPECT_EQ(got.blocks, c.blocks) << c.grid << " " << c.w;
        EXPECT_EQ(got.bytes, c.bytes) << c.grid << " " << c.w;
    }
}

TEST_F(DisplayTest, refresh_sizes_the_kept_planes_to_the_layout_and_lets_a_larger_one_go)
{
    giWidth = 1920;
    giHeight = 1080;
    std::string f = writeJpeg("tmp.0001.img", 1920, 1080, 120);
    pSavedCams->appendEntry("Harbour", f.c_str(), "http://127.0.0.1/h.jpg");
    giGridWidth = 2;
    refreshDesktop();
    EXPECT_EQ(plane_memory::keptLimits().blocks, 6);
    EXPECT_LE(plane_memory::keptUsage().bytes, size_t(12) << 20);

    giGridWidth = 1;
    refreshDesktop();
    EXPECT_EQ(plane_memory::keptLimits().blocks, 3);
    EXPECT_EQ(plane_memory::keptLimits().bytes, size_t(6) << 20);
    EXPECT_LE(plane_memory::keptUsage().blocks, 3) << "the grid's canvas blocks are let go";
    // The limits are shared by the whole process, so later tests need the default back.
    plane_memory::setKeptLimits(plane_memory::kDefaultKeptLimits);
}

} // namespace
