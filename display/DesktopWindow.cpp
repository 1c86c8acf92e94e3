/*
 * Keeps the registered window in an atomic pointer, null until one is set.
 */
#include "display/DesktopWindow.h"

#include <atomic>

namespace {
std::atomic<DesktopWindow*> registeredWindow { nullptr };
}

void setDesktopWindow(DesktopWindow* window)
{
    registeredWindow = window;
}

DesktopWindow* desktopWindow()
{
    return registeredWindow;
}
