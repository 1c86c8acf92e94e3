/*
 * Keeps the running timers in one process-wide table, keyed by id, under one mutex. Arming and
 * killing edit the table; msUntilNext tells how long a wait may last, and fireDue moves due timers
 * on to their next time. It then calls the owners with the mutex released, so that a callback may
 * itself arm or kill timers without a deadlock.
 */
#include "platform/CascadeTimer.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "platform/TimerQueue.h"
#include "platform/UiDispatcher.h"

namespace timer_queue {

namespace {

    using Clock = std::chrono::steady_clock;

    struct Timer {
        CascadeTimer* owner;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    struct State {
        std::mutex mutex;
        std::map<std::uint32_t, Timer> timers;
        std::uint32_t nextId = 1;
    };

    State& state()
    {
        // Allocated once and never freed, so a timer object destroyed during program exit still
        // finds the table and its mutex.
        static State* s = new State;
        return *s;
    }

} // namespace

std::uint32_t arm(CascadeTimer* owner, unsigned long periodMs)
{
    if (periodMs == 0) return 0;
    State& s = state();
    std::uint32_t id;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Skips 0, which stands for failure, and ids still in use once the counter has wrapped
        // around.
        do {
            id = s.nextId++;
        } while (id == 0 || s.timers.count(id));
        auto period = std::chrono::milliseconds(periodMs);
        s.timers[id] = Timer { owner, period, Clock::now() + period };
    }
    // A wait already under way may be longer than this timer's period, so it has to be worked out
    // again.
    ui_dispatch::wake();
    return id;
}

bool kill(CascadeTimer* owner, std::uint32_t id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.timers.find(id);
    // An id counts only for the object that armed it; another owner's timer goes on running.
    if (it == s.timers.end() || it->second.owner != owner) return false;
    s.timers.erase(it);
    return true;
}

void killAll(CascadeTimer* owner)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.timers.begin(); it != s.timers.end();)
        it = it->second.owner == owner ? s.timers.erase(it) : std::next(it);
}

int msUntilNext(int limitMs)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto now = Clock::now();
    long long best = limitMs;
    for (auto& [id, timer] : s.timers) {
        // The cast drops fractions: 2.4 ms left gives 2, then 3 by the rounding below. An overdue
        // timer gives 0.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count();
        if (left < 0) left = 0;
        // Round up, so the loop does not wake a moment before the timer.
        if (timer.due > now + std::chrono::milliseconds(left)) ++left;
        if (left < best) best = left;
    }
    return static_cast<int>(best);
}

void fireDue()
{
    State& s = state();
    std::vector<std::pair<std::uint32_t, CascadeTimer*>> due;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto now = Clock::now();
        for (auto& [id, timer] : s.timers) {
            if (timer.due > now) continue;
            // Adding to the old due time, not to now, keeps the pace from drifting: period 100,
            // due at 1000 and seen at 1030, next at 1100. Seen only at 1250, 1100 has passed too,
            // so the next is 1350.
            timer.due += timer.period;
            if (timer.due <= now) timer.due = now + timer.period; // fell behind: no burst
            due.emplace_back(id, timer.owner);
        }
    }
    for (auto& [id, owner] : due) {
        {
            // Killed by an earlier callback of this turn?
            std::lock_guard<std::mutex> lock(s.mutex);
            auto it = s.timers.find(id);
            if (it == s.timers.end() || it->second.owner != owner) continue;
        }
        owner->OnTimer(id);
    }
}

} // namespace timer_queue

CascadeTimer::~CascadeTimer() { timer_queue::killAll(this); }

std::uint32_t CascadeTimer::SetTimer(unsigned long periodMs) { return timer_queue::arm(this, periodMs); }

bool CascadeTimer::KillTimer(std::uint32_t id) { return timer_queue::kill(this, id); }

void CascadeTimer::OnTimer(unsigned long) { }
