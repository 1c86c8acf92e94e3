// What the display step needs of the screen: the main window shows the
// prepared picture file "tmp-full.img" and hides its waiting icons.
//
// The user interface registers its main window at start-up; until one is
// registered the display step still writes the prepared picture file, and
// showing it is a no-op. Called on download threads under mutexDesktop.
#pragma once

#include "core/FileNames.h"
#include "core/LivePicture.h"

#include <memory>

class Image;

// A live cell: its frame and caption, placed in picture pixels (the prepared
// picture's giWidth x giHeight, which the screen shows whole).
struct LiveShow {
    std::shared_ptr<const LiveImage> image;
    std::shared_ptr<const LiveCaption> caption; // may be null
    long x = 0, y = 0, w = 0, h = 0; // the cell
    long captionX = 0, captionY = 0; // the caption's top left; its size is its own
    // The camera's URL (masked) at the foot of the frame, as stills have it; may be null.
    std::shared_ptr<const LiveCaption> urlCaption;
    long urlCaptionX = 0, urlCaptionY = 0;
    bool keepAspect = true;
};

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
    // A show has taken the screen (on) or given it back to the rotation:
    // what belongs to the rotation (the pause icon) goes meanwhile.
    virtual void showOnScreen(bool on) { (void)on; }
    // Live view, from the cameras' own threads: a cell's newest frame over
    // the picture, and the cell given back to the picture under it.
    virtual void showLive(int cell, const LiveShow& show) { (void)cell, (void)show; }
    virtual void hideLive(int cell) { (void)cell; }
    // The screen's refresh rate, frames per second.
    virtual double refreshRate() { return 60.0; }
    // Output pixels per picture pixel.
    virtual double outputScale() { return 1.0; }
};

// The window is not owned; pass nullptr to unregister.
void setDesktopWindow(DesktopWindow* window);
DesktopWindow* desktopWindow();
