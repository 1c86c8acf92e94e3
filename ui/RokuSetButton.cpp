/*
 * Dresses a platform button in two pictures and takes its size from the normal one. It redraws on
 * each change of focus and passes keys up by returning false, which is how a key reaches the box
 * around it.
 */
#include "ui/RokuSetButton.h"

#include "ui/Pictures.h"

namespace {

using ui_pictures::loadPicture;

constexpr unsigned long kScheme = 1;

} // namespace

std::atomic<int> RokuSetButton::s_live { 0 };

RokuSetButton::RokuSetButton(const char* text, int index)
{
    ++s_live;
    CascadeBitmap up = loadPicture("/usr/local/roku/graphics/common/textbutton-wide-normal.png");
    CascadeBitmap down = loadPicture("/usr/local/roku/graphics/common/textbutton-wide-highlight.png");
    SetBitmapUp(up, kScheme);
    SetBitmapDown(down, kScheme);
    SetText(text);
    long bw = static_cast<long>(up.GetWidth());
    long bh = static_cast<long>(up.GetHeight());
    // The step down is the picture's height plus 10: with a height of 60, index 2 stands at 250 +
    // 2 * 70 = 390.
    SetRectRelative(CascadeRect(bh, 250 + index * (bh + 10), static_cast<unsigned long>(bw),
                                static_cast<unsigned long>(bh)));
}

void RokuSetButton::OnMaterialize()
{
    CascadeWindow::OnMaterialize();
}

// The highlight follows the focus at once.
void RokuSetButton::OnClearFocus()
{
    CascadeButtonWidget::OnClearFocus();
    RedrawScreen();
}

void RokuSetButton::OnSetFocus()
{
    CascadeButtonWidget::OnSetFocus();
    RedrawScreen();
}

bool RokuSetButton::OnKeyDown(unsigned long /*key*/)
{
    return false;
}
