// The camera-health settings: stored with the other settings and set on the
// command line (--min-interval=, --frozen-after=). Read by every download
// thread and the scheduler without a lock.
#pragma once

#include <atomic>

// A camera is not requested again sooner than this after its last request.
extern std::atomic<int> giMinCameraInterval; // seconds; default 10

// A camera whose picture stayed the same for this long while it answered is
// marked frozen.
extern std::atomic<int> giFrozenAfterSeconds; // seconds; default 2 h

// Puts both back to their defaults (tests).
void resetHealthSettings();
