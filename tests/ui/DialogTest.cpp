#include "ui/HelpDialog.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/Globals.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/OptionsSpinner.h"
#include "ui/RemoteKeys.h"
#include "ui/RokuSetButton.h"
#include "ui/TextWindow.h"
#include "ui/VistaroSix.h"

namespace fs = std::filesystem;

namespace {

class DialogTest : public UiTest {
protected:
    // copy_file() throws when the target exists, so each test has to start in a working directory
    // without the logo.
    void SetUp() override
    {
        UiTest::SetUp();
        buildMenuAndHelp();
        // The logo is looked up in the working directory.
        fs::copy_file(fs::path(VISTARO_ASSETS_DIR) / "Vistaro.roku.png", "Vistaro.roku.png");
    }
    void TearDown() override
    {
        app.m_helpDialog->Vanish();
        UiTest::TearDown();
    }
    HelpDialog& help() { return *app.m_helpDialog; }
};

// The first line is counted but its wording is left open: the comparison starts after the first
// line feed. The expected rest holds seven line feeds, which with the first makes eight.
TEST_F(DialogTest, help_text_has_eight_lines_with_the_keys)
{
    const char* text = HelpDialog::kHelpText;
    int lines = 0;
    for (const char* p = text; *p; ++p)
        lines += *p == '\n';
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(text[std::strlen(text) - 1], '\n');
    const char* expected = "\n"
                           "You have pressed an inactive button\n"
                           "Valid keys are:\n"
                           "  >||      Pause/resume image updates\n"
                           "  >>       Next Camera\n"
                           "  Menu    Bring up the options menu\n"
                           "  Exit        Exit Vistaro\n";
    EXPECT_STREQ(std::strchr(text, '\n') + 1, expected);
}

TEST_F(DialogTest, showing_help_builds_the_box_and_pauses)
{
    app.m_window.showHelp();
    EXPECT_TRUE(bPaused);
    EXPECT_TRUE(app.m_window.pauseIcon()->IsMaterialized());
    ASSERT_TRUE(help().IsMaterialized());
    // Centred on the 1280 x 720 screen.
    EXPECT_EQ(help().GetRectAbsolute(), CascadeRect(210, 130, 860, 460));
    ASSERT_NE(help().okButton(), nullptr);
    EXPECT_STREQ(help().okButton()->GetText(), "OK");
    // Under the last line of text, and inside the box.
    CascadeRect ok = help().okButton()->GetRectRelative();
    EXPECT_EQ(ok.x, 130);
    EXPECT_GE(ok.y, 350);
    EXPECT_GE(ok.y, TextWindow::textBottom(help().textWindow()->text()));
    EXPECT_EQ(ok.w, 180u);
    EXPECT_EQ(ok.h, 48u);
    EXPECT_LE(ok.y + static_cast<long>(ok.h), static_cast<long>(help().GetRectAbsolute().h));
    EXPECT_EQ(help().okButton()->GetState(), 1u);
    EXPECT_TRUE(help().okButton()->HasFocus());
    EXPECT_EQ(help().picture()->GetRectAbsolute().x, 210 + 550);
    EXPECT_EQ(help().picture()->GetRectAbsolute().y, 130 + 50);
    EXPECT_EQ(help().picture()->GetPicture().GetDims(), CascadeDims(280, 84));
    EXPECT_EQ(help().textWindow()->GetRectRelative(), CascadeRect(30, 400, 400, 700));
    // The credit line names the product and its version; the rest is the
    // help text as it stands.
    std::string shown = help().textWindow()->text();
    EXPECT_EQ(shown.substr(shown.find('\n')), std::string(std::strchr(HelpDialog::kHelpText, '\n')));
    EXPECT_EQ(shown.rfind("Vistaro ", 0), 0u) << shown;
    EXPECT_EQ(shown.find("by Vistaro"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("vistaro.example"), std::string::npos) << shown;
}

TEST(HelpText, the_credit_line_gives_the_page_address_as_typed_into_a_browser)
{
    auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    std::string alone = firstLine(HelpDialog::shownText(""));
    EXPECT_EQ(alone.rfind("Vistaro ", 0), 0u);
    EXPECT_EQ(alone.find(','), std::string::npos) << "no address while the page is off";
    std::string with = HelpDialog::shownText("http://192.168.1.20:8080/");
    EXPECT_EQ(firstLine(with), alone + ", 192.168.1.20:8080");
    EXPECT_EQ(firstLine(HelpDialog::shownText("http://[fd00::20]:8080/")), alone + ", [fd00::20]:8080");
    EXPECT_EQ(with.substr(with.find('\n')), std::string(std::strchr(HelpDialog::kHelpText, '\n')));
}

TEST_F(DialogTest, any_key_closes_help_and_resumes)
{
    const unsigned long keys[] = { kKeySelect, kKeyPlayPause, kKeyFastForward, kKeyRewind,
                                   kKeyMenu, kKeyInfo, kKeyExit, 0x10099 };
    // Each round opens the box afresh, because the key before has closed it. The list ends with a
    // code that has no named constant, to show that unknown keys close the box too.
    for (unsigned long key : keys) {
        app.m_window.showHelp();
        ASSERT_TRUE(help().IsMaterialized());
        // The focused button leaves every key to the box.
        EXPECT_FALSE(help().okButton()->OnKeyDown(key)) << key;
        EXPECT_TRUE(help().OnKeyDown(key)) << key;
        EXPECT_FALSE(help().IsMaterialized()) << key;
        EXPECT_FALSE(bPaused) << key;
        EXPECT_FALSE(app.m_window.pauseIcon()->IsMaterialized()) << key;
        EXPECT_TRUE(app.m_window.HasFocus()) << key;
        EXPECT_FALSE(bExit) << key; // Exit closes the box, not the viewer
    }
}

TEST_F(DialogTest, repeated_showings_do_not_pile_up_children)
{
    app.m_window.showHelp();
    // One showing comes before the counts are taken, so widgets built the first time belong to the
    // baseline and only growth from later showings makes the test fail.
    help().Vanish();
    const int buttons = RokuSetButton::liveCountForTesting();
    const int texts = TextWindow::liveCountForTesting();
    for (int i = 0; i < 5; ++i) {
        app.m_window.showHelp();
        help().OnKeyDown(kKeyPlayPause);
    }
    EXPECT_EQ(RokuSetButton::liveCountForTesting(), buttons);
    EXPECT_EQ(TextWindow::liveCountForTesting(), texts);
    EXPECT_EQ(help().okButton()->GetParent(), &help());
}

TEST_F(DialogTest, logo_missing_from_the_working_directory_is_the_programs_own)
{
    // SetUp() has put the logo there, so it is taken away before the box is built. The picture
    // must still be valid, from a source other than that file.
    fs::remove("Vistaro.roku.png");
    app.m_window.showHelp();
    EXPECT_TRUE(help().IsMaterialized());
    EXPECT_TRUE(help().picture()->GetPicture().IsValid());
}

TEST_F(DialogTest, missing_picture_still_shows_the_box)
{
    // The file name is set in the constructor, ahead of Materialize(), which builds the box with
    // it. A picture that cannot be loaded must not cost the user the OK button.
    struct NoPicture : MessageBox {
        NoPicture() { m_pictureFile = "no-such-picture.png"; }
    } box;
    box.Materialize(1);
    EXPECT_TRUE(box.IsMaterialized());
    EXPECT_FALSE(box.picture()->GetPicture().IsValid());
    EXPECT_NE(box.okButton(), nullptr);
    box.Vanish();
}

// Counts opaque dark pixels (text) in a rectangle.
int inkIn(const CascadeBitmap& b, CascadeRect r)
{
    int n = 0;
    for (long y = r.y; y < r.y + (long)r.h; ++y)
        for (long x = r.x; x < r.x + (long)r.w; ++x) {
            CascadeColor c = b.GetPixel(x, y);
            // The comparison adds 0 or 1. Alpha is tested as well, since an untouched transparent
            // pixel may also have a low red value.
            n += c.a > 128 && c.r < 100;
        }
    return n;
}

// Text starts 10 right of and 50 below the parent's corner at (100, 100), so the first band begins
// at (110, 150). If a line were 40 high, the second band would cover rows 190 to 229.
TEST_F(DialogTest, text_window_paints_whole_lines_from_the_parent_corner)
{
    CascadeWidget parent;
    parent.SetRectAbsolute(CascadeRect(100, 100, 600, 400));
    struct Case {
        const char* text;
        bool firstLine, secondLine;
    } cases[] = {
        { "Hello\nWorld\n", true, true },
        { "Hello\nWorld", true, false }, // no final line feed: last line lost
        { "<Your Message Here>", false, false },
        { "\nWorld\n", false, true }, // an empty line still moves down
    };
    CascadeFont font;
    font.SetAttributes(CascadeFont::Attributes("system", 0, 30));
    // This has to equal the step TextWindow uses between lines, or the bands would cut through the
    // letters.
    long line = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 6;
    for (const Case& c : cases) {
        TextWindow text(c.text);
        parent.AddChild(&text);
        text.SetRectRelative(CascadeRect(30, 400, 400, 700)); // plays no part
        CascadeBitmap plane(CascadeDims(1280, 720));
        text.OnPaint(plane);
        // More than 20 dark pixels count as a painted line, so a few strays do not.
        EXPECT_EQ(inkIn(plane, CascadeRect(110, 150, 300, line)) > 20, c.firstLine) << c.text;
        EXPECT_EQ(inkIn(plane, CascadeRect(110, 150 + line, 300, line)) > 20, c.secondLine) << c.text;
        // Nothing may appear above the first line, whatever the text.
        EXPECT_EQ(inkIn(plane, CascadeRect(0, 0, 1280, 150)), 0) << c.text;
        // The text window dies at the end of each round while the parent lives on, so it is taken
        // out of the parent first.
        parent.RemoveChild(&text);
    }
}

} // namespace
