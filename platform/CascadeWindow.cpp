/*
 * Carries out a window's operations by handing them to the user-interface thread, where WindowTree
 * does the work on tree, focus and visibility. Each one travels with the window's address and
 * serial, and is dropped if that window is gone by the time it runs. Rectangles are stored
 * relative to the parent, so absolute positions are worked out by walking up the parents. The
 * callbacks here are defaults for subclasses to override.
 */
#include "platform/CascadeWindow.h"

#include "platform/UiDispatcher.h"
#include "platform/WindowTree.h"

namespace {

// Runs op on the user-interface thread, if the window still exists then.
template <typename Op>
void onWindow(CascadeWindow* window, std::uint64_t serial, Op op)
{
    // op may run after the caller has returned, so it has to capture its arguments by value, and
    // its captured window pointer is used only after the check for life.
    ui_dispatch::run([window, serial, op]() {
        if (WindowTree::alive(window, serial)) op();
    });
}

} // namespace

CascadeWindow::CascadeWindow() { m_serial = WindowTree::enroll(this); }

CascadeWindow::~CascadeWindow() { WindowTree::withdraw(this); }

void CascadeWindow::OnPaint(CascadeBitmap&) { }
void CascadeWindow::OnMaterialize() { }
void CascadeWindow::OnMaterialized() { }
void CascadeWindow::OnVanish() { }
void CascadeWindow::OnClearFocus() { }
void CascadeWindow::OnSetFocus() { }
// Refusing by default lets the key go on to the parent.
bool CascadeWindow::OnKeyDown(unsigned long) { return false; }
bool CascadeWindow::OnKeyUp(unsigned long) { return false; }
bool CascadeWindow::OnNavKey(unsigned long, CascadeWindow*&) { return false; }
bool CascadeWindow::WillAcceptFocus() { return true; }

bool CascadeWindow::Materialize(unsigned long plane)
{
    // The true below says only that the operation was handed over, not that the window is on
    // screen yet. The same goes for the other operations that end this way.
    onWindow(this, m_serial, [this, plane] { WindowTree::materialize(this, plane); });
    return true;
}

bool CascadeWindow::Vanish()
{
    onWindow(this, m_serial, [this] { WindowTree::vanish(this); });
    return true;
}

bool CascadeWindow::IsVisible() const
{
    // One ancestor that is not materialised hides everything under it, so the walk stops at the
    // first.
    for (const CascadeWindow* w = this; w; w = w->m_parent)
        if (!w->m_materialized) return false;
    return true;
}

bool CascadeWindow::SetFocus(bool notify)
{
    onWindow(this, m_serial, [this, notify] { WindowTree::setFocus(this, notify); });
    return true;
}

bool CascadeWindow::ClearFocus(bool notify)
{
    onWindow(this, m_serial, [this, notify] { WindowTree::clearFocus(this, notify); });
    return true;
}

bool CascadeWindow::HasFocus() const { return WindowTree::focus() == this; }

CascadeWindow* CascadeWindow::GetFocus() { return WindowTree::focus(); }

bool CascadeWindow::SetRectAbsolute(const CascadeRect& rect)
{
    onWindow(this, m_serial, [this, rect] {
        // Stores the position relative to the parent: a parent at (100, 50) and a wanted (130, 90)
        // give (30, 40). The parent is looked up when the operation runs, so it is the one the
        // window has by then.
        CascadeRect relative = rect;
        if (m_parent) {
            CascadeRect origin = m_parent->GetRectAbsolute();
            relative.x -= origin.x;
            relative.y -= origin.y;
        }
        m_rect = relative;
        WindowTree::markDirty();
    });
    return true;
}

bool CascadeWindow::SetRectRelative(const CascadeRect& rect)
{
    onWindow(this, m_serial, [this, rect] {
        m_rect = rect;
        WindowTree::markDirty();
    });
    return true;
}

CascadeRect CascadeWindow::GetRectAbsolute() const
{
    CascadeRect rect = m_rect;
    // Each rectangle is relative to the next window up, so the offsets add; width and height stay
    // this window's own.
    for (const CascadeWindow* up = m_parent; up; up = up->m_parent) {
        rect.x += up->m_rect.x;
        rect.y += up->m_rect.y;
    }
    return rect;
}

CascadeRect CascadeWindow::GetRectRelative() const { return m_rect; }

bool CascadeWindow::AddChild(CascadeWindow* child)
{
    if (!child || child == this) return false;
    // On the user-interface thread the caller gets the tree's real answer. From elsewhere the
    // result is not known yet, and true means only that the request was passed on.
    if (!ui_dispatch::onUiThread()) {
        onWindow(this, m_serial, [this, child] { WindowTree::addChild(this, child); });
        return true;
    }
    return WindowTree::addChild(this, child);
}

bool CascadeWindow::RemoveChild(CascadeWindow* child)
{
    if (!child) return false;
    if (!ui_dispatch::onUiThread()) {
        onWindow(this, m_serial, [this, child] { WindowTree::removeChild(this, child); });
        return true;
    }
    return WindowTree::removeChild(this, child);
}

void CascadeWindow::RedrawScreen() { WindowTree::markDirty(); }
