// Drawing shared by the widgets.
#pragma once

#include "platform/CascadeBitmap.h"
#include "platform/CascadeColor.h"
#include "platform/CascadeFont.h"

namespace widget_paint {

// The picture stretched to rect, or at its own size from rect's corner.
void picture(CascadeBitmap& target, const CascadeBitmap& picture, const CascadeRect& rect, bool stretch);
// One line of text centred in rect.
void centredText(CascadeBitmap& target, const char* text, const CascadeRect& rect, CascadeFont& font,
                 const CascadeColor& color);

} // namespace widget_paint
