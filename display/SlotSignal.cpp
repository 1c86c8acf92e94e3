#include "display/SlotSignal.h"

#include "core/Globals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// Never destroyed: download threads are not joined at exit, and one still
// finishing (a stream's grab) signals after the program's statics are gone.
struct Signal {
    std::mutex mutex;
    std::condition_variable freed;
    unsigned long generation = 0;
};
Signal& slotSignal()
{
    static Signal* s = new Signal;
    return *s;
}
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
    Signal& s = slotSignal();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.generation;
    }
    s.freed.notify_all();
}

void waitForSlotOrTimeout(int ms)
{
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(ms);
    Signal& s = slotSignal();
    std::unique_lock<std::mutex> lock(s.mutex);
    unsigned long seen = s.generation;
    // Exit is a plain flag: look at it every tenth of a second.
    while (s.generation == seen && !bExit) {
        auto now = steady_clock::now();
        if (now >= deadline)
            break;
        s.freed.wait_for(lock, std::min<steady_clock::duration>(deadline - now, milliseconds(100)));
    }
}
