/*
 * Passes closures from other threads to the thread that runs the loop, through one deque guarded
 * by a mutex. enqueue decides under that lock whether a task is stored or left to its caller, so a
 * task is not both queued and run at once. start records the calling thread as the loop's,
 * runPending drains the deque, and stop drains it once more before ending the running state.
 */
#include "platform/UiDispatcher.h"

#include <deque>
#include <mutex>
#include <thread>

namespace ui_dispatch {

namespace {

    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool running = false;
        std::thread::id uiThread;
        void (*wakeFunction)() = nullptr;
    };

    State& state()
    {
        static State* s = new State; // static windows use it during exit
        return *s;
    }

    // Queues under the lock when the loop runs and the caller may queue;
    // returns false when the caller must run the task itself.
    bool enqueue(std::function<void()>& task, bool evenFromUiThread)
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running) return false;
        if (!evenFromUiThread && std::this_thread::get_id() == s.uiThread) return false;
        // The task is moved from only on this path; after a false return the caller still holds it
        // and runs it.
        s.tasks.push_back(std::move(task));
        // Called with the mutex held, which is not recursive: the wake function must not call back
        // into this namespace.
        if (s.wakeFunction) s.wakeFunction();
        return true;
    }

} // namespace

void run(std::function<void()> task)
{
    if (!enqueue(task, false)) task();
}

void queue(std::function<void()> task)
{
    if (!enqueue(task, true)) task();
}

bool onUiThread()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return !s.running || std::this_thread::get_id() == s.uiThread;
}

bool loopRunning()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

void wake()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running && s.wakeFunction) s.wakeFunction();
}

void start(void (*wakeFunction)())
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = true;
    s.uiThread = std::this_thread::get_id();
    s.wakeFunction = wakeFunction;
}

void runPending()
{
    State& s = state();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.tasks.empty()) return;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        // Runs without the lock, so a task may itself call run or queue; what it queues is served
        // by this same loop.
        task();
    }
}

void stop()
{
    runPending();
    State& s = state();
    std::deque<std::function<void()>> late;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Cleared in the same locked step as the swap: a later queue call runs its task itself, so
        // none is stranded in the deque.
        s.running = false;
        s.wakeFunction = nullptr;
        late.swap(s.tasks);
    }
    // Queued between the last turn and now: run them here, in order.
    for (auto& task : late)
        task();
}

} // namespace ui_dispatch
