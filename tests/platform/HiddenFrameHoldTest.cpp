// The black gap between two pictures is not put on screen; a hide that
// stays is, once it has lasted the grace period.
#include <gtest/gtest.h>

#include <vector>

#include "platform/HiddenFrameHold.h"

// hold() answers whether to keep the new frame off the screen. A hide first seen at 1000 is held
// at 1000 and up to 1000 + grace - 1, and is let through at 1000 + grace.
TEST(HiddenFrameHold, holds_only_a_fresh_hide_of_a_shown_frame)
{
    const std::uint32_t grace = HiddenFrameHold::kGraceMs;
    // The first three fields are the arguments of hold(), with the time in milliseconds; held is
    // the answer expected.
    struct Step {
        bool showing, hidden;
        std::uint32_t at;
        bool held;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        { "nothing hidden: present", { { true, false, 0, false }, { false, false, 10, false } } },
        { "hidden with nothing on screen: present at once", { { false, true, 0, false } } },
        { "a hide, then the next frame: the gap never shows",
          { { true, true, 1000, true }, { true, true, 1000 + grace - 1, true }, { true, false, 1000 + grace, false } } },
        { "a hide that stays shows after the grace",
          { { true, true, 5, true }, { true, true, 5 + grace, false } } },
        { "each hide gets a grace of its own",
          { { true, true, 0, true }, { true, false, 50, false }, { true, true, 60, true }, { true, true, 60 + grace - 1, true } } },
        { "the clock wrapping round", { { true, true, 0xfffffff0u, true }, { true, true, 0xfffffff0u + grace, false } } },
    };
    for (const Case& c : cases) {
        // The object remembers when a hide began, so each case needs a new one. In the wrapping
        // case the time passes 2^32, and only an unsigned difference still gives the elapsed
        // grace.
        HiddenFrameHold hold;
        for (const Step& s : c.steps)
            EXPECT_EQ(hold.hold(s.showing, s.hidden, s.at), s.held) << c.what << " at " << s.at;
    }
}
