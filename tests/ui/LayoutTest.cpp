/*
 * Checks the pure layout arithmetic with fixed screen sizes; no window or display is needed.
 */
#include "ui/Layout.h"

#include <gtest/gtest.h>

namespace {

TEST(Layout, icon_corner_sits_near_the_bottom_right)
{
    // The free space is scaled by .98 and truncated: (1280 - 124) * .98 = 1132.88 gives 1132, and
    // (720 - 106) * .98 = 601.72 gives 601.
    struct Case {
        unsigned long w, h;
        long x, y;
    } cases[] = {
        { 1280, 720, 1132, 601 },
        { 720, 480, 584, 366 },
        { 1920, 1080, 1760, 954 }, // (1796 * .98, 974 * .98) truncated
        { 124, 106, 0, 0 }, // the smallest screen the icons fit on
    };
    for (const Case& c : cases) {
        CascadePoint p = layout::iconCorner(CascadeRect(0, 0, c.w, c.h));
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
}

TEST(Layout, menu_spinner_band_and_label)
{
    // The expected values agree with half the screen less half the width in whole numbers, 640 -
    // 214 = 426, and with 85 % of the height, 612. The band starts 10 above the label.
    CascadeRect screen(0, 0, 1280, 720);
    EXPECT_EQ(layout::menuSpinner(screen), CascadeRect(426, 612, 429, 63));
    EXPECT_EQ(layout::menuBand(screen), CascadeRect(290, 530, 700, 135));
    EXPECT_EQ(layout::menuLabelTop(screen), 540);

    CascadeRect small(0, 0, 720, 480);
    EXPECT_EQ(layout::menuSpinner(small), CascadeRect(146, 408, 429, 63));
    EXPECT_EQ(layout::menuBand(small), CascadeRect(10, 350, 700, 135));
}

TEST(Layout, video_destination_is_the_scale_rectangle_rounded)
{
    // The whole screen is mapped each time, so the result must equal the scale rectangle.
    CascadeRect screen(0, 0, 1280, 720);
    EXPECT_EQ(layout::videoDestination(screen, CascadeRect(0, 0, 1280, 720)), CascadeRect(0, 0, 1280, 720));
    // A letterboxed 4:3 output: the plane maps to a band in the middle.
    EXPECT_EQ(layout::videoDestination(screen, CascadeRect(0, 60, 800, 450)), CascadeRect(0, 60, 800, 450));
    // Fractional ratios are rounded, not truncated.
    EXPECT_EQ(layout::videoDestination(CascadeRect(0, 0, 3, 3), CascadeRect(1, 1, 2, 2)),
              CascadeRect(1, 1, 2, 2));
}

TEST(Layout, centred_box_never_wraps_off_screen)
{
    // Odd leftovers round down: 421 / 2 = 210. Each axis is limited by itself: 720 - 860 would be
    // negative and becomes 0, while (480 - 460) / 2 = 10 stays.
    EXPECT_EQ(layout::centredBox(CascadeRect(0, 0, 1280, 720), 860, 460), CascadeRect(210, 130, 860, 460));
    EXPECT_EQ(layout::centredBox(CascadeRect(0, 0, 1281, 721), 860, 460), CascadeRect(210, 130, 860, 460));
    // Larger than the screen: pinned to the top-left corner.
    EXPECT_EQ(layout::centredBox(CascadeRect(0, 0, 720, 480), 860, 460), CascadeRect(0, 10, 860, 460));
}

} // namespace
