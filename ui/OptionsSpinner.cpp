/*
 * Turns one spinner widget into a menu of five settings, with m_currentOption saying which is on
 * show. SetupCurrentOption reads that setting from the main window and loads the matching texts
 * and choice; HandleSelectEvent goes the other way and passes the choice to the window's setter.
 * Setup must run once before the menu is shown, since the constructor only fills the text tables.
 * The main window pauses the viewer before it opens the menu, and OnKeyDown here ends the pause.
 */
#include "ui/OptionsSpinner.h"

#include <cstdio>

#include "ui/Layout.h"
#include "ui/Pictures.h"
#include "ui/RemoteKeys.h"
#include "ui/VistaroSix.h"

namespace {

using ui_pictures::loadPicture;

struct Interval {
    const char* text;
    int seconds;
};
// The row number is the spinner's choice index. The constructor copies the rows into two parallel
// arrays, so a text and its seconds keep the same index.
constexpr Interval kIntervals[OptionsSpinner::kIntervalCount] = {
    { "10 seconds", 10 },
    { "30 seconds", 30 },
    { "1 minute", 60 },
    { "2 minutes", 120 },
    { "5 minutes", 300 },
    { "10 minutes", 600 },
    { "15 minutes", 900 },
    { "30 minutes", 1800 },
    { "45 minutes", 2700 },
    { "1 hour", 3600 },
    { "2 hours", 7200 },
};

// The position is the option number in the switches of SetupCurrentOption and HandleSelectEvent; a
// name that moves needs its case moved in both.
const char* const kOptionNames[OptionsSpinner::kOptionCount] = {
    "Update Interval",
    "Simultaneous Cameras",
    "Show Camera Name",
    "Show Camera URL",
    "Change To Next Camera Each Update",
};

} // namespace

OptionsSpinner::OptionsSpinner(CascadeWindow* parent, VistaroSixWindow* mainWindow)
    : m_parent(parent)
    , m_currentOption(0)
    , m_optionCount(kOptionCount)
    , m_mainWindow(mainWindow)
{
    m_optionLabel[0] = '\0';
    for (int i = 0; i < kIntervalCount; ++i) {
        m_intervalTexts[i] = kIntervals[i].text;
        m_intervalSeconds[i] = kIntervals[i].seconds;
    }
    const char* grid[4] = { "1", "4", "9", "16" }; // the squares of grid widths 1 to 4
    for (int i = 0; i < 4; ++i)
        m_gridTexts[i] = grid[i];
    m_yesNoTexts[0] = "No";
    m_yesNoTexts[1] = "Yes";
}

void OptionsSpinner::Setup()
{
    SetRectAbsolute(layout::menuSpinner(CascadeScreen::GetRect()));
    SetBitmapNormal(loadPicture("/usr/local/roku/graphics/common/spinner-wide-normal.png"));
    SetBitmapHighlight(loadPicture("/usr/local/roku/graphics/common/spinner-wide-highlight.png"));
    SetupCurrentOption();
}

// The choice is taken from the setting each time, so one that was turned to but not selected is
// forgotten when the option changes.
void OptionsSpinner::SetupCurrentOption()
{
    if (m_currentOption >= m_optionCount) return;
    std::snprintf(m_optionLabel, sizeof m_optionLabel, "%s", kOptionNames[m_currentOption]);
    switch (m_currentOption) {
    case 0: {
        SetTextOptions(m_intervalTexts, kIntervalCount);
        // A delay not in the table shows the first choice; the setting
        // itself stays as it is until select.
        SetCurrentChoiceIndex(0);
        // 120 seconds is found at index 3; 45 seconds is not found, which leaves index 0.
        int delay = m_mainWindow->getDelay();
        for (int i = 0; i < kIntervalCount; ++i)
            if (m_intervalSeconds[i] == delay) {
                SetCurrentChoiceIndex(i);
                break;
            }
        break;
    }
    case 1: {
        SetTextOptions(m_gridTexts, 4);
        // A stored width outside 1 to 4 shows the nearest choice.
        int width = m_mainWindow->getGridWidth();
        if (width < 1) width = 1;
        if (width > 4) width = 4;
        // Width 3 is index 2, the text "9"; HandleSelectEvent adds the 1 back.
        SetCurrentChoiceIndex(width - 1);
        break;
    }
    case 2:
        SetTextOptions(m_yesNoTexts, 2);
        SetCurrentChoiceIndex(m_mainWindow->getShowCameraName() ? 1 : 0);
        break;
    case 3:
        SetTextOptions(m_yesNoTexts, 2);
        SetCurrentChoiceIndex(m_mainWindow->getShowCameraUrl() ? 1 : 0);
        break;
    case 4:
        SetTextOptions(m_yesNoTexts, 2);
        SetCurrentChoiceIndex(m_mainWindow->getChangeCameraEachUpdate() ? 1 : 0);
        break;
    }
}

void OptionsSpinner::HandleSelectEvent()
{
    unsigned long choice = GetCurrentChoiceIndex();
    switch (m_currentOption) {
    case 0:
        // The index goes into an array of 11, so one beyond its end changes nothing.
        if (choice < static_cast<unsigned long>(kIntervalCount))
            m_mainWindow->setDelay(m_intervalSeconds[choice]);
        break;
    case 1:
        m_mainWindow->setGridWidth(static_cast<int>(choice) + 1);
        break;
    case 2:
        m_mainWindow->setShowCameraName(choice != 0);
        break;
    case 3:
        m_mainWindow->setShowCameraUrl(choice != 0);
        break;
    case 4:
        m_mainWindow->setChangeCameraEachUpdate(choice != 0);
        break;
    }
}

void OptionsSpinner::OnMaterialize()
{
    CascadeSpinnerWidget::OnMaterialize();
    SetFocus(true);
}

bool OptionsSpinner::OnNavKey(unsigned long key, CascadeWindow*& next)
{
    // Both directions wrap: with five options, 4 steps on to 0 and 0 steps back to 4. The step
    // back tests for 0 first because the unsigned subtraction would give a huge number.
    if (key == kKeyNextOption || key == kKeyPreviousOption) {
        if (key == kKeyNextOption)
            m_currentOption = (m_currentOption + 1) % m_optionCount;
        else
            m_currentOption = m_currentOption == 0 ? m_optionCount - 1 : m_currentOption - 1;
        SetupCurrentOption();
        RedrawScreen();
    }
    return CascadeSpinnerWidget::OnNavKey(key, next);
}

void OptionsSpinner::close()
{
    ClearFocus(true);
    Vanish();
    if (m_parent) m_parent->SetFocus(true);
    RedrawScreen();
}

bool OptionsSpinner::OnKeyDown(unsigned long key)
{
    // The choice index is read after the menu has vanished, so this order relies on the base
    // widget keeping it while hidden.
    if (key == kKeySelect) {
        close();
        HandleSelectEvent();
    } else if (key == kKeyMenu || key == kKeyExit) {
        close();
    }
    m_mainWindow->setPause(false);
    return true;
}

void OptionsSpinner::OnPaint(CascadeBitmap& bitmap)
{
    CascadeRect screen = CascadeScreen::GetRect();
    CascadeColor textColor(253, 253, 0);
    CascadeFont font;
    font.SetAttributes(CascadeFont::Attributes("system", 0, 40));

    CascadeRect band = layout::menuBand(screen);
    bitmap.FillRectangle(band, CascadeColor(0, 0, 128, 160));
    // A long name in a smaller face, so that it stays inside the band.
    constexpr unsigned long kPadding = 16;
    // 700 less 16 on either side leaves 668. A name 800 wide at size 40 is first tried at 33, then
    // one size smaller at a time while the measured width is still too great; 8 is the smallest
    // size tried.
    unsigned long room = band.w - 2 * kPadding;
    CascadeDims extent = font.GetTextExtent(m_optionLabel);
    for (unsigned long size = layout::fittingFontSize(40, extent.w, room); extent.w > room && size >= 8; --size) {
        font.SetAttributes(CascadeFont::Attributes("system", 0, size));
        extent = font.GetTextExtent(m_optionLabel);
    }
    long x = static_cast<long>(screen.w / 2) + screen.x - static_cast<long>(extent.w / 2);
    bitmap.DrawString(m_optionLabel, x, layout::menuLabelTop(screen), font, textColor, 0);

    // Last, so that the spinner lies over the band: on a screen 720 high the band covers 530 to
    // 665 and the spinner starts at 612.
    CascadeSpinnerWidget::OnPaint(bitmap);
}
