// The main window's live cells: a live frame placed in picture pixels goes
// to the platform's live layer at the matching place of the output, where
// the prepared picture shows. Any thread.
#pragma once

#include "display/DesktopWindow.h"
#include "platform/CascadeGeometry.h"

namespace ui_live {

// dest: the output rectangle the whole picture (pictureW x pictureH) fills.
void show(int id, const LiveShow& show, const CascadeRect& dest, long pictureW, long pictureH);
void hide(int id);
// The display's refresh rate, 60 when it cannot be known.
double refreshRate();

} // namespace ui_live
