// A window on the graphics plane: windows form a tree (AddChild) and the
// top-level ones a z-order per plane, higher planes in front, the latest
// materialised on top within a plane. One window has the focus; keys go to
// it, and a key it refuses (returns false) goes on to its parent, and so on.
//
// Threads: callbacks run on the user-interface thread. The operations may be
// called from any thread; called elsewhere while the loop runs, they are
// queued to the user-interface thread and return true at once. A parent does
// not own its children: deleting a window only unlinks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/CascadeGeometry.h"

class CascadeBitmap;

class CascadeWindow {
public:
    CascadeWindow();
    virtual ~CascadeWindow();
    CascadeWindow(const CascadeWindow&) = delete;
    CascadeWindow& operator=(const CascadeWindow&) = delete;

    // Paints into the graphics plane (the whole plane; clip to
    // GetRectAbsolute() yourself). The default paints nothing.
    virtual void OnPaint(CascadeBitmap& bitmap);
    virtual void OnMaterialize(); // after it was made visible
    virtual void OnMaterialized(); // after OnMaterialize
    virtual void OnVanish(); // after it was hidden
    virtual void OnClearFocus();
    virtual void OnSetFocus();
    // True means handled. Direction keys go to OnNavKey; setting next to
    // another window there moves the focus to it.
    virtual bool OnKeyDown(unsigned long key);
    virtual bool OnKeyUp(unsigned long key);
    virtual bool OnNavKey(unsigned long key, CascadeWindow*& next);
    // Whether a key with no focused window may land here (default true).
    virtual bool WillAcceptFocus();

    // Shows the window (again on top of its plane). Already shown: only raised.
    bool Materialize(unsigned long plane = 1);
    bool Vanish(); // hides; OnVanish only if it was shown
    bool IsMaterialized() const { return m_materialized; }
    bool IsVisible() const; // materialised, and every ancestor too

    // notify: run OnClearFocus on the window losing the focus and OnSetFocus
    // on this one.
    bool SetFocus(bool notify = true);
    bool ClearFocus(bool notify = true); // only if this window has the focus
    bool HasFocus() const;
    static CascadeWindow* GetFocus();

    bool SetRectAbsolute(const CascadeRect& rect);
    bool SetRectRelative(const CascadeRect& rect); // relative to the parent
    CascadeRect GetRectAbsolute() const;
    CascadeRect GetRectRelative() const;

    bool AddChild(CascadeWindow* child); // keeps the child's relative rect
    bool RemoveChild(CascadeWindow* child);
    CascadeWindow* GetParent() const { return m_parent; }
    unsigned long GetPlane() const { return m_plane; }

    // Repaints every visible window, back to front, and presents the frame
    // (on the loop's next turn). Any thread.
    static void RedrawScreen();

private:
    friend class WindowTree;
    CascadeWindow* m_parent = nullptr;
    std::vector<CascadeWindow*> m_children; // back to front
    CascadeRect m_rect; // relative to the parent
    unsigned long m_plane = 1;
    std::atomic<bool> m_materialized { false }; // read by IsVisible on any thread
    std::uint64_t m_serial = 0; // tells a live window from a reused address
};

// Base of the widgets.
class CascadeWidget : public CascadeWindow {
public:
    CascadeWidget() = default;
    ~CascadeWidget() override = default;
};
