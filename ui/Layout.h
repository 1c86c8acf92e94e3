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

// How much a w x h dialog is made smaller (at most 1) so that it fits the
// screen with a margin all round.
double dialogScale(const CascadeRect& screen, unsigned long w, unsigned long h);

// The largest face size, at most full, at which a text of the given width
// at full size is no wider than room (text width grows with the size).
unsigned long fittingFontSize(unsigned long full, unsigned long widthAtFull, unsigned long room);

} // namespace layout
