/*
 * Keeps an up and a down picture, each with its own scheme, and paints the one that suits focus
 * and state with the text on top. Changing a picture, the text or the state asks for a redraw.
 */
#include "platform/CascadeButtonWidget.h"

#include "platform/WidgetPaint.h"

CascadeButtonWidget::CascadeButtonWidget() { m_font.SetAttributes(CascadeFont::Attributes("system", 0, 24)); }

void CascadeButtonWidget::OnStateChange(unsigned long) { }

bool CascadeButtonWidget::SetBitmapUp(const CascadeBitmap& bitmap, unsigned long scheme)
{
    m_up = bitmap;
    m_upScheme = scheme;
    RedrawScreen();
    return bitmap.IsValid();
}

bool CascadeButtonWidget::SetBitmapDown(const CascadeBitmap& bitmap, unsigned long scheme)
{
    m_down = bitmap;
    m_downScheme = scheme;
    RedrawScreen();
    return bitmap.IsValid();
}

bool CascadeButtonWidget::SetText(const char* text)
{
    m_text = text;
    RedrawScreen();
    return true;
}

bool CascadeButtonWidget::SetState(unsigned long state)
{
    // Compared as on or off: going from 1 to 5 changes nothing and does not call OnStateChange.
    if ((state != 0) != (m_state != 0)) return ToggleState();
    return true;
}

bool CascadeButtonWidget::ToggleState()
{
    m_state = m_state ? 0 : 1;
    RedrawScreen();
    // Called last, so an override already sees the new state.
    OnStateChange(m_state);
    return true;
}

void CascadeButtonWidget::OnPaint(CascadeBitmap& bitmap)
{
    CascadeRect rect = GetRectAbsolute();
    bool down = HasFocus() || m_state != 0;
    const CascadeBitmap& picture = down && m_down.IsValid() ? m_down : m_up;
    unsigned long scheme = &picture == &m_down ? m_downScheme : m_upScheme;
    widget_paint::picture(bitmap, picture, rect, scheme == kSchemeStretch);
    // An unstretched picture may differ in size from the button, so the text is centred on the
    // picture's own area.
    if ((rect.IsEmpty() || scheme != kSchemeStretch) && picture.IsValid())
        rect = CascadeRect(rect.x, rect.y, picture.GetWidth(), picture.GetHeight());
    widget_paint::centredText(bitmap, m_text.c_str(), rect, m_font, m_textColor);
}
