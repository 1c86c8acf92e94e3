// Puts frames on the desktop window: the video layer scaled into its
// destination, the graphics plane alpha-blended over it, letterboxed into
// whatever size the window has. User-interface thread only.
#pragma once

#include <memory>

class CascadeBitmap;

class Presenter {
public:
    Presenter();
    ~Presenter();
    bool open(); // SDL video must be initialised
    void close();
    void uploadPlane(const CascadeBitmap& plane);
    bool videoChanged() const; // a frame was shown or hidden since the last present
    void present();
    // The presented frame at plane size, as PNG (temporary name, then rename).
    bool snapshot(const char* path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
