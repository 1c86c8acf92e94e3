// Where the viewer's pieces sit on a screen rectangle (x, y, W, H). Pure
// arithmetic, so that the layout can be checked without a display.
#pragma once

#include "platform/CascadeGeometry.h"

namespace layout {

// Top-left corner of the status icon group, near the bottom right corner.
CascadePoint iconCorner(const CascadeRect& screen);

// The part of the video output the picture covers: the screen scaled by the
// output's scale rectangle, rounded to whole pixels.
CascadeRect videoDestination(const CascadeRect& screen, const CascadeRect& scale);

// The options menu's spinner, centred near the bottom.
CascadeRect menuSpinner(const CascadeRect& screen);
// The translucent band behind the menu, and the top of the option's name.
CascadeRect menuBand(const CascadeRect& screen);
long menuLabelTop(const CascadeRect& screen);

// A box of the given size centred on the screen.
CascadeRect centredBox(const CascadeRect& screen, unsigned long w, unsigned long h);

} // namespace layout
