/*
 * Drives an options menu by its key handlers and checks which choice it shows and what reaches the
 * global settings. Arriving at an option loads the choice from its setting, East and West step
 * that choice in the menu alone, and the select key stores it, sets bNext, clears bPaused and
 * closes the menu. The fixture builds a new menu for each test; a setting has to be in place
 * before the menu arrives at its option, since the choice is read at that moment.
 */
#include "ui/OptionsSpinner.h"

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/RemoteKeys.h"
#include "ui/VistaroSix.h"

namespace {

class OptionsSpinnerTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base set-up resets the settings first, since Setup() reads the delay to pick the
        // choice it shows.
        UiTest::SetUp();
        menu = std::make_unique<OptionsSpinner>(&app.m_window, &app.m_window);
        menu->Setup();
    }
    void TearDown() override
    {
        menu.reset();
        UiTest::TearDown();
    }
    bool nav(unsigned long key)
    {
        CascadeWindow* next = nullptr;
        return menu->OnNavKey(key, next);
    }
    void goToOption(unsigned long option)
    {
        // Steps forward only, wrapping from 4 to 0, so it does nothing if the option is already
        // current and would not end for a value above 4.
        while (menu->currentOption() != option)
            nav(kKeyNextOption);
    }
    std::unique_ptr<OptionsSpinner> menu;
};

TEST_F(OptionsSpinnerTest, setup_places_the_menu_and_shows_the_first_option)
{
    EXPECT_EQ(menu->GetRectAbsolute(), CascadeRect(426, 612, 429, 63));
    EXPECT_STREQ(menu->optionLabel(), "Update Interval");
    EXPECT_EQ(menu->GetChoiceCount(), 11u);
    EXPECT_EQ(menu->GetCurrentChoiceIndex(), 1u); // the initial 30 seconds
}

TEST_F(OptionsSpinnerTest, arrival_shows_the_current_setting)
{
    struct Case {
        unsigned long option;
        const char* label;
        unsigned long count;
        void (*set)();
        unsigned long choice;
    } cases[] = {
        { 0, "Update Interval", 11, [] { giDelaySeconds = 600; }, 5 },
        { 0, "Update Interval", 11, [] { giDelaySeconds = 7200; }, 10 },
        { 0, "Update Interval", 11, [] { giDelaySeconds = 45; }, 0 }, // not in the table
        { 1, "Simultaneous Cameras", 4, [] { giGridWidth = 3; }, 2 },
        { 1, "Simultaneous Cameras", 4, [] { giGridWidth = 0; }, 0 }, // stored out of range
        { 1, "Simultaneous Cameras", 4, [] { giGridWidth = 9; }, 3 },
        { 2, "Show Camera Name", 2, [] { bShowCameraName = false; }, 0 },
        { 3, "Show Camera URL", 2, [] { bShowCameraURL = true; }, 1 },
        { 4, "Change To Next Camera Each Update", 2, [] { bChangeCameraEachUpdate = true; }, 1 },
    };
    for (const Case& c : cases) {
        resetSettings();
        c.set();
        // goToOption() does nothing when already there, so each case first moves to another
        // option. For option 4 that is (4 + 1) % 5 = 0, then four steps forward.
        goToOption((c.option + 1) % 5);
        goToOption(c.option); // arriving again reads the setting afresh
        EXPECT_STREQ(menu->optionLabel(), c.label);
        EXPECT_EQ(menu->GetChoiceCount(), c.count) << c.label;
        EXPECT_EQ(menu->GetCurrentChoiceIndex(), c.choice) << c.label;
    }
    // Showing a choice changes no setting.
    EXPECT_EQ(giGridWidth, 1);
}

TEST_F(OptionsSpinnerTest, option_keys_wrap_both_ways)
{
    nav(kKeyPreviousOption);
    EXPECT_EQ(menu->currentOption(), 4u);
    EXPECT_STREQ(menu->optionLabel(), "Change To Next Camera Each Update");
    nav(kKeyNextOption);
    EXPECT_EQ(menu->currentOption(), 0u);
    EXPECT_STREQ(menu->optionLabel(), "Update Interval");
}

TEST_F(OptionsSpinnerTest, select_applies_the_choice_and_ends_the_wait)
{
    // 45 is not in the delay table, so arriving falls back to index 0. The menu starts on option 0
    // and has to leave it and return for the new value to be read.
    giDelaySeconds = 45;
    goToOption(1);
    goToOption(0);
    menu->Materialize(1);
    bPaused = true;
    bNext = false;
    EXPECT_TRUE(menu->OnKeyDown(kKeySelect)); // "10 seconds" was on show
    EXPECT_EQ(giDelaySeconds, 10);
    EXPECT_TRUE(bNext);
    EXPECT_FALSE(bPaused);
    EXPECT_FALSE(menu->IsMaterialized());
    EXPECT_TRUE(app.m_window.HasFocus());

    goToOption(1);
    nav(kKeyEast); // "1" -> "4"
    bNext = false;
    menu->OnKeyDown(kKeySelect);
    // The setting is the side of the grid, not the number of cameras: index 1 shows "4" and stores
    // 2, for 2 x 2.
    EXPECT_EQ(giGridWidth, 2);
    EXPECT_TRUE(bNext);

    goToOption(3);
    nav(kKeyEast); // "No" -> "Yes"
    menu->OnKeyDown(kKeySelect);
    EXPECT_TRUE(bShowCameraURL);
}

TEST_F(OptionsSpinnerTest, menu_and_exit_close_without_applying)
{
    for (unsigned long key : { kKeyMenu, kKeyExit }) {
        resetSettings();
        goToOption(2);
        nav(kKeyWest); // "Yes" -> "No"
        ASSERT_EQ(menu->GetCurrentChoiceIndex(), 0u);
        menu->Materialize(1);
        bPaused = true;
        EXPECT_TRUE(menu->OnKeyDown(key));
        EXPECT_TRUE(bShowCameraName) << key;
        EXPECT_FALSE(bNext) << key;
        EXPECT_FALSE(bPaused) << key;
        EXPECT_FALSE(menu->IsMaterialized()) << key;
        // Reopened, it shows the choice it was left with.
        menu->Materialize(1);
        EXPECT_EQ(menu->GetCurrentChoiceIndex(), 0u);
        menu->Vanish();
        // Leaves option 2, so the second key's round arrives there again and starts from the reset
        // "Yes" instead of the "No" left on show.
        goToOption(0);
    }
}

TEST_F(OptionsSpinnerTest, other_keys_clear_the_pause_and_keep_the_menu_open)
{
    menu->Materialize(1);
    EXPECT_TRUE(menu->HasFocus());
    bPaused = true;
    EXPECT_TRUE(menu->OnKeyDown(kKeyPlayPause));
    EXPECT_FALSE(bPaused);
    EXPECT_TRUE(menu->IsMaterialized());
    EXPECT_EQ(giDelaySeconds, 30);
    menu->Vanish();
}

} // namespace
