// The windows' shared state: which windows are alive, the top-level z-order
// per plane, the focus, and whether the graphics plane needs repainting.
// User-interface thread only, except markDirty() and the liveness check.
#pragma once

#include <cstdint>

class CascadeBitmap;
class CascadeWindow;

class WindowTree {
public:
    static std::uint64_t enroll(CascadeWindow* window); // returns its serial
    static void withdraw(CascadeWindow* window);
    static bool alive(const CascadeWindow* window, std::uint64_t serial);
    static bool alive(const CascadeWindow* window);

    static void materialize(CascadeWindow* window, unsigned long plane);
    static void vanish(CascadeWindow* window);
    static void setFocus(CascadeWindow* window, bool notify);
    static void clearFocus(CascadeWindow* window, bool notify);
    static CascadeWindow* focus();
    static bool addChild(CascadeWindow* parent, CascadeWindow* child);
    static bool removeChild(CascadeWindow* parent, CascadeWindow* child);

    // Delivers a key to the focused window (or, with none shown, the
    // topmost shown window that will accept it), then up its parents, then
    // to the application. down: press, else release.
    static void deliverKey(unsigned long key, bool down);

    // Clears the plane and paints every shown window, back to front.
    static void paint(CascadeBitmap& plane);
    static void markDirty();
    static bool takeDirty();

private:
    static void raise(CascadeWindow* window);
    static void dropTopLevel(CascadeWindow* window);
    static void paintTree(CascadeWindow* window, CascadeBitmap& plane);
    static CascadeWindow* fallbackTarget();
};
