// What the display step needs of the screen: the main window shows the
// prepared picture file "tmp-full.img" and hides its waiting icons.
//
// The user interface registers its main window at start-up; until one is
// registered the display step still writes the prepared picture file, and
// showing it is a no-op. Called on download threads under mutexDesktop.
#pragma once

#include "core/FileNames.h"

class Image;

class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;
    virtual void showImage() = 0; // show "tmp-full.img"
    // Shows the prepared picture from its pixels (the caller keeps it), the
    // same picture as the file just written; by default, the file.
    virtual void showPicture(Image& picture)
    {
        (void)picture;
        showImage();
    }
    virtual void hideHourglass() = 0; // the next-camera wait icon
    virtual void hideBackHourglass() = 0; // the previous-camera wait icon
};

// The window is not owned; pass nullptr to unregister.
void setDesktopWindow(DesktopWindow* window);
DesktopWindow* desktopWindow();
