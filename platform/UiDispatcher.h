// Hands work to the user-interface thread. While the loop runs, work from
// other threads is queued and the loop woken; with no loop running, work runs
// at once on the calling thread (static construction, tests, after Run).
#pragma once

#include <functional>

namespace ui_dispatch {

// Runs task now when on the user-interface thread or with no loop; else queues.
void run(std::function<void()> task);
// Queues task while the loop runs (even from the loop itself); else runs now.
void queue(std::function<void()> task);
bool onUiThread(); // true on the loop's thread, or when no loop runs
bool loopRunning();
void wake(); // makes the loop take a turn; any thread

// Loop side (CascadeApp::Run only).
void start(void (*wakeFunction)());
void runPending();
void stop(); // runs what is still queued, then back to "no loop"

} // namespace ui_dispatch
