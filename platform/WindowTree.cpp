#include "platform/WindowTree.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/CascadeApp.h"
#include "platform/CascadeBitmap.h"
#include "platform/CascadeKeys.h"
#include "platform/CascadeWindow.h"
#include "platform/UiDispatcher.h"

namespace {

struct TreeState {
    std::mutex registryMutex; // windows may be built on any thread
    std::unordered_map<const CascadeWindow*, std::uint64_t> live;
    std::uint64_t nextSerial = 1;
    std::map<unsigned long, std::vector<CascadeWindow*>> planes; // back to front
    std::atomic<CascadeWindow*> focus { nullptr }; // HasFocus may be asked on any thread
    // Starts true so that the first check asks for a paint.
    std::atomic<bool> dirty { true };
};

TreeState& tree()
{
    static TreeState* s = new TreeState; // outlives static windows
    return *s;
}

void eraseFrom(std::vector<CascadeWindow*>& list, CascadeWindow* window)
{
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

} // namespace

std::uint64_t WindowTree::enroll(CascadeWindow* window)
{
    TreeState& t = tree();
    std::lock_guard<std::mutex> lock(t.registryMutex);
    // Serials are not reused. A window built at a deleted one's address gets a new number, so a
    // saved pair of pointer and old serial fails alive.
    std::uint64_t serial = t.nextSerial++;
    t.live[window] = serial;
    return serial;
}

void WindowTree::withdraw(CascadeWindow* window)
{
    TreeState& t = tree();
    {
        std::lock_guard<std::mutex> lock(t.registryMutex);
        t.live.erase(window);
    }
    // A failed compare-exchange overwrites its first argument with the value found, so a copy is
    // passed and window stays intact.
    CascadeWindow* self = window;
    t.focus.compare_exchange_strong(self, nullptr);
    dropTopLevel(window);
    if (window->m_parent) eraseFrom(window->m_parent->m_children, window);
    for (CascadeWindow* child : window->m_children) {
        // Orphans stay hidden until they are materialised again.
        child->m_parent = nullptr;
        child->m_materialized = false;
    }
    window->m_children.clear();
    markDirty();
}

bool WindowTree::alive(const CascadeWindow* window, std::uint64_t serial)
{
    TreeState& t = tree();
    std::lock_guard<std::mutex> lock(t.registryMutex);
    auto it = t.live.find(window);
    return it != t.live.end() && it->second == serial;
}

bool WindowTree::alive(const CascadeWindow* window)
{
    TreeState& t = tree();
    std::lock_guard<std::mutex> lock(t.registryMutex);
    return t.live.count(window) != 0;
}

void WindowTree::dropTopLevel(CascadeWindow* window)
{
    // Looks in each plane rather than in m_plane alone: materialize stores the new plane number
    // before raise, while the window may still be listed under the old one.
    for (auto& [plane, list] : tree().planes)
        eraseFrom(list, window);
}

void WindowTree::raise(CascadeWindow* window)
{
    if (window->m_parent) {
        auto& siblings = window->m_parent->m_children;
        eraseFrom(siblings, window);
        siblings.push_back(window);
    } else {
        dropTopLevel(window);
        tree().planes[window->m_plane].push_back(window);
    }
}

void WindowTree::materialize(CascadeWindow* window, unsigned long plane)
{
    bool wasShown = window->m_materialized;
    window->m_plane = plane;
    window->m_materialized = true;
    raise(window);
    markDirty();
    // A window already shown is only brought to the front of its siblings or plane; the two
    // notices are for a change from hidden to shown.
    if (wasShown) return;
    std::uint64_t serial = window->m_serial;
    window->OnMaterialize();
    if (alive(window, serial)) window->OnMaterialized();
}

void WindowTree::vanish(CascadeWindow* window)
{
    if (!window->m_materialized) return;
    // Cleared before OnVanish, so a handler that calls vanish again returns at once. Children keep
    // their own flag, but paintTree stops at the hidden parent and does not reach them.
    window->m_materialized = false;
    if (!window->m_parent) dropTopLevel(window);
    markDirty();
    window->OnVanish();
}

void WindowTree::setFocus(CascadeWindow* window, bool notify)
{
    TreeState& t = tree();
    CascadeWindow* old = t.focus.exchange(window);
    if (old == window) return;
    markDirty(); // focused widgets paint highlighted
    if (!notify) return;
    // Read before the old window's handler runs, as that handler may delete window or move the
    // focus elsewhere; OnSetFocus follows only if neither happened. With notify set, window must
    // not be null.
    std::uint64_t serial = window->m_serial;
    if (old) old->OnClearFocus();
    if (alive(window, serial) && t.focus == window) window->OnSetFocus();
}

void WindowTree::clearFocus(CascadeWindow* window, bool notify)
{
    TreeState& t = tree();
    CascadeWindow* self = window;
    // Only the window that holds the focus can clear it; for another one nothing changes and no
    // notice is sent.
    if (!t.focus.compare_exchange_strong(self, nullptr)) return;
    markDirty();
    if (notify) window->OnClearFocus();
}

CascadeWindow* WindowTree::focus() { return tree().focus.load(); }

bool WindowTree::addChild(CascadeWindow* parent, CascadeWindow* child)
{
    if (!child || child == parent) return false;
    // With A the parent of B and B of C, adding A to C climbs from C to B to A, finds the child
    // and refuses.
    for (CascadeWindow* up = parent->m_parent; up; up = up->m_parent)
        if (up == child) return false; // would make a cycle
    if (child->m_parent == parent) return true;
    if (child->m_parent) eraseFrom(child->m_parent->m_children, child);
    // A shown top-level window leaves its plane's list but keeps its shown flag, or it would be
    // painted twice: once from the list and once through its parent.
    dropTopLevel(child);
    child->m_parent = parent;
    parent->m_children.push_back(child);
    markDirty();
    return true;
}

bool WindowTree::removeChild(CascadeWindow* parent, CascadeWindow* child)
{
    if (!child || child->m_parent != parent) return false;
    eraseFrom(parent->m_children, child);
    child->m_parent = nullptr;
    // A child still shown becomes the topmost window of its own plane; a hidden one is listed when
    // it is next materialized.
    if (child->m_materialized) tree().planes[child->m_plane].push_back(child);
    markDirty();
    return true;
}

CascadeWindow* WindowTree::fallbackTarget()
{
    auto& planes = tree().planes;
    // Highest plane number first, and within a plane the last entry first. Only top-level windows
    // are candidates, not their children.
    for (auto plane = planes.rbegin(); plane != planes.rend(); ++plane) {
        auto& list = plane->second;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->m_materialized && (*it)->WillAcceptFocus()) return *it;
    }
    return nullptr;
}

void WindowTree::deliverKey(unsigned long key, bool down)
{
    if (CascadeApp* app = CascadeApp::GetApp(); app && app->OnKeyPreview(key, down)) return;
    CascadeWindow* target = tree().focus.load();
    if (!target || !target->IsVisible()) target = fallbackTarget();
    bool nav = CascadeIsNavKey(key);
    for (CascadeWindow* window = target; window;) {
        std::uint64_t serial = window->m_serial;
        CascadeWindow* next = nullptr;
        bool handled;
        if (!down)
            handled = window->OnKeyUp(key);
        else if (nav)
            handled = window->OnNavKey(key, next);
        else
            handled = window->OnKeyDown(key);
        if (!alive(window, serial)) return; // the handler deleted it
        if (handled) {
            if (next && next != window && alive(next)) setFocus(next, true);
            return;
        }
        window = window->m_parent;
    }
    if (CascadeApp* app = CascadeApp::GetApp()) {
        if (down)
            app->OnKeyDown(key);
        else
            app->OnKeyUp(key);
    }
}

void WindowTree::paintTree(CascadeWindow* window, CascadeBitmap& plane)
{
    if (!window->m_materialized) return;
    window->OnPaint(plane);
    // A copy, because a child's paint handler may change the list; the liveness check then skips
    // children deleted meanwhile.
    std::vector<CascadeWindow*> children = window->m_children;
    for (CascadeWindow* child : children)
        if (alive(child)) paintTree(child, plane);
}

void WindowTree::paint(CascadeBitmap& plane)
{
    plane.FillRectangle(CascadeRect(0, 0, plane.GetWidth(), plane.GetHeight()), CascadeColor(0, 0, 0, 0));
    // Copies: a paint handler may show or hide windows.
    std::vector<std::vector<CascadeWindow*>> order;
    // The map is ordered by plane number, so lower planes are painted first and higher ones cover
    // them.
    for (auto& [level, list] : tree().planes)
        order.push_back(list);
    for (auto& list : order)
        for (CascadeWindow* window : list)
            if (alive(window)) paintTree(window, plane);
}

void WindowTree::markDirty()
{
    // Set before the wake, so the turn it causes finds the flag up.
    tree().dirty.store(true);
    ui_dispatch::wake();
}

// Reads and clears in one step: a markDirty that comes during the repaint raises the flag again
// and leads to another paint.
bool WindowTree::takeDirty() { return tree().dirty.exchange(false); }
