// The armed timers, fired by the loop on the user-interface thread.
#pragma once

#include <cstdint>

class CascadeTimer;

namespace timer_queue {

std::uint32_t arm(CascadeTimer* owner, unsigned long periodMs);
bool kill(CascadeTimer* owner, std::uint32_t id);
void killAll(CascadeTimer* owner);
// Milliseconds until the next timer is due (0: one is due), capped at limitMs.
int msUntilNext(int limitMs);
void fireDue();

} // namespace timer_queue
