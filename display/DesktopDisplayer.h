// A way to put a finished picture on the screen outside the main window.
// Deleted through this base pointer.
#pragma once

class Image;

class DesktopDisplayer {
public:
    virtual void showOnDesktop(Image* image) = 0;
    virtual ~DesktopDisplayer() = default;
};
