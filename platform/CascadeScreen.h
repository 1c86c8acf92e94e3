// The graphics plane and the output it maps to. Sizes come from the platform
// settings (VISTARO_SCREEN, VISTARO_WINDOW) and work before the loop starts.
#pragma once

#include "platform/CascadeGeometry.h"

class CascadeBitmap;

class CascadeScreen {
public:
    static CascadeRect GetRect(); // (0, 0, plane width, plane height)
    static CascadeDims GetOutputDims();
    // The one output resolution there is: id 0.
    static bool GetCurrentOutputResolution(unsigned long& id);
    // Part of the output, in output pixels, that the plane maps to
    // (letterboxed, aspect kept). False for an unknown id.
    static bool GetOutputResolutionScaleRect(unsigned long id, CascadeRect& rect);
    // The graphics plane (ARGB, plane size). User-interface thread only.
    static CascadeBitmap& GetBitmap();
    // Frames per second the display shows: the mode's rate once the window
    // is open, 60 before or when the display does not say. Any thread.
    static double GetRefreshRate();
    static void SetRefreshRate(double hz); // the presenter, as it opens
};
