/*
 * Admission control for decodes: acquire blocks until its pixels fit, adds them to the shared
 * inFlight count and records them in the Reservation, whose release, shrinkTo or destructor
 * subtracts them again through giveBack. giveBack wakes the waiters, which test again under
 * budgetMutex, so the check and the addition are one step.
 */
#include "imaging/DecodeBudget.h"

#include "core/Globals.h"
#include "core/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace decode_budget {

namespace {

    std::mutex budgetMutex;
    std::condition_variable budgetFreed;
    long long inFlight = 0; // guarded by budgetMutex
    long long budget = kPixelsInFlight; // guarded by budgetMutex
    int waitLimitSeconds = kWaitSeconds; // guarded by budgetMutex

    // How often a waiting decode looks at the exit flag.
    constexpr auto kExitPoll = std::chrono::milliseconds(100);

    void giveBack(long long pixels)
    {
        if (pixels <= 0)
            return;
        {
            std::lock_guard<std::mutex> lock(budgetMutex);
            inFlight -= pixels;
        }
        // All waiters are woken because they want different amounts: the first one woken might
        // still not fit while another would.
        budgetFreed.notify_all();
    }

} // namespace

Reservation::Reservation(Reservation&& other) noexcept
    : m_pixels(other.m_pixels)
{
    other.m_pixels = 0;
}

Reservation& Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other) {
        release();
        m_pixels = other.m_pixels;
        other.m_pixels = 0;
    }
    return *this;
}

bool Reservation::acquire(long long pixels)
{
    // Done before locking, as giveBack takes the same non-recursive mutex; an old share left
    // counted could also keep the new one from fitting.
    release();
    if (pixels <= 0)
        return !cancelled();
    std::unique_lock<std::mutex> lock(budgetMutex);
    // With a budget of 100 and 60 in flight, 40 fits and 41 waits; 500 waits until inFlight is 0.
    auto fits = [&] { return inFlight == 0 || inFlight + pixels <= budget; };
    if (!fits()) {
        char line[160];
        std::snprintf(line, sizeof line, "Decode of %lld pixels waits for memory (%lld in flight)", pixels, inFlight);
        Log::write(line);
    }
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(waitLimitSeconds);
    while (!fits()) {
        if (cancelled())
            return false;
        if (std::chrono::steady_clock::now() >= giveUp) {
            Log::write("** Decode waited too long for memory; the picture is dropped");
            return false;
        }
        // Unlocks budgetMutex while asleep so that giveBack can run; the timeout is needed because
        // setting bExit does not signal budgetFreed.
        budgetFreed.wait_for(lock, kExitPoll);
    }
    if (cancelled())
        return false;
    inFlight += pixels;
    m_pixels = pixels;
    return true;
}

void Reservation::shrinkTo(long long pixels)
{
    if (pixels < 0)
        pixels = 0;
    if (pixels >= m_pixels)
        return;
    long long freed = m_pixels - pixels;
    m_pixels = pixels;
    giveBack(freed);
}

void Reservation::release()
{
    long long freed = m_pixels;
    m_pixels = 0;
    giveBack(freed);
}

bool cancelled()
{
    return bExit.load(std::memory_order_relaxed);
}

long long pixelsInFlight()
{
    std::lock_guard<std::mutex> lock(budgetMutex);
    return inFlight;
}

void setBudgetForTesting(long long pixels, int waitSeconds)
{
    {
        std::lock_guard<std::mutex> lock(budgetMutex);
        budget = pixels > 0 ? pixels : kPixelsInFlight;
        waitLimitSeconds = waitSeconds;
    }
    budgetFreed.notify_all();
}

} // namespace decode_budget
