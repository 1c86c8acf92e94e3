#include "display/PictureTurn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/Globals.h"

namespace {

std::mutex gTurnMutex;
std::condition_variable gTurnFree;
bool gTurnTaken = false; // guarded by gTurnMutex

} // namespace

PictureTurn::PictureTurn()
{
    std::unique_lock<std::mutex> lock(gTurnMutex);
    // Shutdown is a flag, not a notification: look at it now and then.
    while (gTurnTaken) {
        if (bExit)
            return;
        gTurnFree.wait_for(lock, std::chrono::milliseconds(100));
    }
    gTurnTaken = true;
    m_held = true;
}

PictureTurn::~PictureTurn() { release(); }

void PictureTurn::release()
{
    if (!m_held)
        return;
    m_held = false;
    {
        std::lock_guard<std::mutex> lock(gTurnMutex);
        gTurnTaken = false;
    }
    gTurnFree.notify_one();
}
