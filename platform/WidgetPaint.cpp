/*
 * Places a picture or a line of text in a rectangle and leaves the drawing to the target bitmap.
 */
#include "platform/WidgetPaint.h"

namespace widget_paint {

void picture(CascadeBitmap& target, const CascadeBitmap& picture, const CascadeRect& rect, bool stretch)
{
    if (!picture.IsValid()) return;
    CascadeRect dest = rect;
    if (!stretch || dest.IsEmpty()) dest = CascadeRect(rect.x, rect.y, picture.GetWidth(), picture.GetHeight());
    target.DrawBitmap(picture, dest);
}

void centredText(CascadeBitmap& target, const char* text, const CascadeRect& rect, CascadeFont& font,
                 const CascadeColor& color)
{
    if (!text || !*text) return;
    CascadeDims extent = font.GetTextExtent(text);
    // Signed arithmetic lets wide text overhang evenly: 120 pixels in a width of 100 start at -10
    // from the left edge.
    long x = rect.x + (static_cast<long>(rect.w) - static_cast<long>(extent.w)) / 2;
    long y = rect.y + (static_cast<long>(rect.h) - static_cast<long>(extent.h)) / 2;
    target.DrawString(text, x, y, font, color, 0);
}

} // namespace widget_paint
