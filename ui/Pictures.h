// The user interface's pictures, read from files on the user-interface thread.
#pragma once

#include "platform/CascadeBitmap.h"

class CascadePictureWidget;
struct CascadeRect;

namespace ui_pictures {

// The memory bank the box keeps interface pictures in.
constexpr unsigned long kRamType = 2;

// The picture file at path; an empty bitmap when it cannot be read.
CascadeBitmap loadPicture(const char* path);

// A top-level picture widget showing the file, placed at rect and not shown
// until asked. The caller owns it.
CascadePictureWidget* makeIcon(const char* path, const CascadeRect& rect);

} // namespace ui_pictures
