// Stand-ins for the scheduler thread and the display step, so that the
// window's start-up can run here without cameras. Weak: where the real ones
// are linked in, they win.
#include "app/Scheduler.h"
#include "core/Globals.h"
#include "display/Desktop.h"

#include <atomic>
#include <unistd.h>

std::atomic<int> gStandInRefreshes { 0 };

__attribute__((weak)) void* mainThread(void*)
{
    while (!bExit)
        usleep(10 * 1000);
    return nullptr;
}

__attribute__((weak)) void refreshDesktop()
{
    ++gStandInRefreshes;
}
