/*
 * Counts the threads inside the pipeline under one mutex, so that closing can refuse newcomers and
 * wait for the count to reach zero.
 */
#include "display/PipelineGate.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex gateMutex;
std::condition_variable gateEmpty;
int usersInside = 0;
bool closed = false;
} // namespace

bool enterPipeline()
{
    std::lock_guard<std::mutex> lock(gateMutex);
    if (closed)
        return false;
    ++usersInside;
    return true;
}

void leavePipeline()
{
    std::lock_guard<std::mutex> lock(gateMutex);
    if (--usersInside == 0)
        gateEmpty.notify_all();
}

void closePipeline()
{
    std::unique_lock<std::mutex> lock(gateMutex);
    // Set before the wait, which releases the mutex: from here on the count can only fall.
    closed = true;
    gateEmpty.wait(lock, [] { return usersInside == 0; });
}

void reopenPipelineForTesting()
{
    std::lock_guard<std::mutex> lock(gateMutex);
    closed = false;
}
