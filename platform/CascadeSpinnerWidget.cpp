/*
 * Keeps a list of texts and the index of the one shown. Setters and the East and West keys change
 * that state and ask for a repaint, and OnPaint reads it later. The index stays below the list's
 * size whenever the list is not empty; a new list puts it back to 0 for that reason.
 */
#include "platform/CascadeSpinnerWidget.h"

#include "platform/CascadeKeys.h"
#include "platform/WidgetPaint.h"

CascadeSpinnerWidget::CascadeSpinnerWidget() { m_font.SetAttributes(CascadeFont::Attributes("system", 0, 28)); }

bool CascadeSpinnerWidget::SetTextOptions(const CascadeString* options, unsigned long count)
{
    if (!options && count) return false;
    m_options.assign(options, options + count);
    m_choice = 0;
    RedrawScreen();
    return true;
}

bool CascadeSpinnerWidget::SetCurrentChoiceIndex(unsigned long index)
{
    if (index >= m_options.size()) return false;
    m_choice = index;
    RedrawScreen();
    return true;
}

bool CascadeSpinnerWidget::SetBitmapNormal(const CascadeBitmap& bitmap)
{
    m_normal = bitmap;
    return bitmap.IsValid();
}

bool CascadeSpinnerWidget::SetBitmapHighlight(const CascadeBitmap& bitmap)
{
    m_highlight = bitmap;
    return bitmap.IsValid();
}

bool CascadeSpinnerWidget::OnNavKey(unsigned long key, CascadeWindow*&)
{
    if (key != kCascadeKeyEast && key != kCascadeKeyWest) return false;
    unsigned long count = GetChoiceCount();
    // Adding count before subtracting keeps the unsigned index from going below zero: with 3
    // choices, West from 0 gives (0 + 3 - 1) % 3 = 2. An empty list skips the step, as % 0 is
    // undefined, yet the key still counts as handled.
    if (count) m_choice = key == kCascadeKeyEast ? (m_choice + 1) % count : (m_choice + count - 1) % count;
    RedrawScreen();
    return true;
}

void CascadeSpinnerWidget::OnPaint(CascadeBitmap& bitmap)
{
    CascadeRect rect = GetRectAbsolute();
    const CascadeBitmap& picture = HasFocus() && m_highlight.IsValid() ? m_highlight : m_normal;
    widget_paint::picture(bitmap, picture, rect, true);
    // With an empty rectangle the text is centred over the picture's own size, from the same x and
    // y.
    if (rect.IsEmpty() && picture.IsValid()) rect = CascadeRect(rect.x, rect.y, picture.GetWidth(), picture.GetHeight());
    if (m_choice < m_options.size())
        widget_paint::centredText(bitmap, m_options[m_choice].c_str(), rect, m_font, m_textColor);
}
