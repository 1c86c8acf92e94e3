// Spinner and button state, bitmap drawing, fonts.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"

namespace {

// Checks widgets, bitmaps and fonts directly, with no application loop and no presented frame.
// Each test calls methods that change an object and reads the result back through getters or
// single pixels. Many steps build on the state the previous one left, so their order matters. The
// bitmap checks rest on one distinction: FillRectangle overwrites pixels, alpha included, while
// DrawBitmap blends.
TEST(Spinner, east_and_west_step_the_choice_and_wrap)
{
    CascadeSpinnerWidget spinner;
    const CascadeString choices[] = { "No", "Yes", "Maybe" };
    ASSERT_TRUE(spinner.SetTextOptions(choices, 3));
    CascadeWindow* next = nullptr;
    struct Step {
        unsigned long key;
        bool handled;
        unsigned long choice;
    };
    // The steps are chained from choice 0: West wraps to 2, East wraps back to 0, then moves to 1.
    // North and South are reported as not handled and leave the choice at 1.
    const Step steps[] = { { kCascadeKeyWest, true, 2 }, { kCascadeKeyEast, true, 0 }, { kCascadeKeyEast, true, 1 }, { kCascadeKeyNorth, false, 1 }, { kCascadeKeySouth, false, 1 } };
    for (const Step& s : steps) {
        EXPECT_EQ(spinner.OnNavKey(s.key, next), s.handled) << std::hex << s.key;
        EXPECT_EQ(spinner.GetCurrentChoiceIndex(), s.choice) << std::hex << s.key;
    }
    // One past the last index is refused.
    EXPECT_FALSE(spinner.SetCurrentChoiceIndex(3));
    // Moves to index 2, which the two-item list set next does not have, so the reset to 0 can be
    // seen.
    EXPECT_TRUE(spinner.SetCurrentChoiceIndex(2));
    // New options start again at the first choice; an empty list still steps safely.
    ASSERT_TRUE(spinner.SetTextOptions(choices, 2));
    EXPECT_EQ(spinner.GetCurrentChoiceIndex(), 0u);
    ASSERT_TRUE(spinner.SetTextOptions(nullptr, 0));
    // East still counts as handled with no choices. Wrapping by the number of choices alone would
    // divide by zero here.
    EXPECT_TRUE(spinner.OnNavKey(kCascadeKeyEast, next));
    EXPECT_EQ(spinner.GetCurrentChoiceIndex(), 0u);
}

TEST(Button, set_state_toggles_only_on_a_change)
{
    struct Counting : CascadeButtonWidget {
        std::vector<unsigned long> changes;
        void OnStateChange(unsigned long state) override { changes.push_back(state); }
    } button;
    // The button starts in state 0, so this call changes nothing and must not be reported. Of the
    // four calls, only the first switch to 1 and the toggle back to 0 are recorded.
    button.SetState(0);
    button.SetState(1);
    button.SetState(1);
    button.ToggleState();
    EXPECT_EQ(button.changes, (std::vector<unsigned long> { 1, 0 }));
    EXPECT_EQ(button.GetState(), 0u);
}

TEST(Bitmap, fill_sets_and_drawing_blends)
{
    CascadeBitmap plane(CascadeDims(10, 10));
    EXPECT_EQ(plane.GetPixel(3, 3), CascadeColor(0, 0, 0, 0));
    // The rectangle spans -5 to 4 on both axes, so (4, 4) is the last pixel filled and (5, 5)
    // stays clear.
    plane.FillRectangle(CascadeRect(-5, -5, 10, 10), CascadeColor(10, 20, 30, 40)); // clipped
    EXPECT_EQ(plane.GetPixel(4, 4), CascadeColor(10, 20, 30, 40));
    EXPECT_EQ(plane.GetPixel(5, 5), CascadeColor(0, 0, 0, 0));

    // Copies share until written.
    CascadeBitmap copy = plane;
    copy.FillRectangle(CascadeRect(0, 0, 10, 10), CascadeColor(255, 255, 255));
    EXPECT_EQ(plane.GetPixel(0, 0), CascadeColor(10, 20, 30, 40));

    // Half-transparent red over opaque blue; fully transparent changes nothing.
    CascadeBitmap blue(CascadeDims(4, 4)), red(CascadeDims(2, 2));
    blue.FillRectangle(CascadeRect(0, 0, 4, 4), CascadeColor(0, 0, 255));
    red.FillRectangle(CascadeRect(0, 0, 2, 2), CascadeColor(255, 0, 0, 128));
    // Makes the right column of red fully transparent; scaled by two, it covers columns 2 and 3 of
    // blue.
    red.FillRectangle(CascadeRect(1, 0, 1, 2), CascadeColor(255, 0, 0, 0));
    blue.DrawBitmap(red, CascadeRect(0, 0, 4, 4)); // scaled x2
    // Alpha 128 gives 255 * 128 / 255 = 128 of red and leaves 127 of the blue.
    EXPECT_TRUE(near(blue.GetPixel(1, 1), CascadeColor(128, 0, 127), 1));
    EXPECT_EQ(blue.GetPixel(3, 3), CascadeColor(0, 0, 255));
    // Over a transparent plane the colour is kept, not darkened.
    CascadeBitmap clear(CascadeDims(2, 2));
    clear.DrawBitmap(red, CascadeRect(0, 0, 2, 2));
    EXPECT_EQ(clear.GetPixel(0, 0), CascadeColor(255, 0, 0, 128));
}

TEST(Font, system_face_measures_and_draws)
{
    CascadeFont font;
    ASSERT_TRUE(font.SetAttributes(CascadeFont::Attributes("system", 0, 30)));
    CascadeDims one = font.GetTextExtent("AaZzYyJj");
    EXPECT_GT(one.w, 60u);
    EXPECT_GE(one.h, 30u);
    EXPECT_LT(one.h, 45u);
    EXPECT_GT(font.GetTextExtent("AaZzYyJjAaZzYyJj").w, one.w);
    // Empty text still has the height of a line.
    EXPECT_EQ(font.GetTextExtent("").h, one.h);
    CascadeFont bold(CascadeFont::Attributes("system", CascadeFont::kWeightBold, 30));
    EXPECT_TRUE(bold.IsValid());

    CascadeBitmap plane(CascadeDims(200, 50));
    ASSERT_TRUE(plane.DrawString("Hello", CascadePoint(5, 5), font, CascadeColor(253, 253, 0)));
    int ink = 0;
    // Counts exact matches only, so glyph edges that are partly covered do not add to the ink.
    for (long y = 0; y < 50; ++y)
        for (long x = 0; x < 200; ++x)
            if (plane.GetPixel(x, y) == CascadeColor(253, 253, 0)) ++ink;
    EXPECT_GT(ink, 50);
    // Empty text and text wholly outside the plane succeed without drawing; only the font without
    // a face fails below.
    EXPECT_TRUE(plane.DrawString("", 0, 0, font, CascadeColor()));
    EXPECT_TRUE(plane.DrawString("clipped", -500, 500, font, CascadeColor()));

    CascadeFont unknown;
    EXPECT_FALSE(unknown.SetAttributes(CascadeFont::Attributes("Comic Sans", 0, 30)));
    // A refused face leaves the font unusable: it measures as empty and cannot draw.
    EXPECT_EQ(unknown.GetTextExtent("x"), CascadeDims());
    EXPECT_FALSE(plane.DrawString("x", 0, 0, unknown, CascadeColor()));
}

} // namespace
