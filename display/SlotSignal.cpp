/*
 * Wakes waiting threads through a generation counter that each signal raises under the mutex;
 * camera requests are counted separately as well.
 */
#include "display/SlotSignal.h"

#include "core/Globals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
std::mutex signalMutex;
std::condition_variable slotFreed;
unsigned long generation = 0;
std::atomic<unsigned long> asked { 0 };
} // namespace

void signalCameraAsked()
{
    // Counted before the wake-up, so a thread it wakes already sees the new request.
    asked.fetch_add(1);
    signalSlotFree();
}

unsigned long cameraAskedCount()
{
    return asked.load();
}

void signalSlotFree()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex);
        ++generation;
    }
    slotFreed.notify_all();
}

void waitForSlotOrTimeout(int ms)
{
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(ms);
    std::unique_lock<std::mutex> lock(signalMutex);
    // Comparing with this snapshot tells a real signal from a spurious wake-up; signals sent
    // before it do not end the wait.
    unsigned long seen = generation;
    // Exit is a plain flag: look at it every tenth of a second.
    while (generation == seen && !bExit) {
        auto now = steady_clock::now();
        if (now >= deadline)
            break;
        slotFreed.wait_for(lock, std::min<steady_clock::duration>(deadline - now, milliseconds(100)));
    }
}
