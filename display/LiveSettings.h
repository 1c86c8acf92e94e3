// Live view settings: stored with the other settings, set on the command
// line (--live, --live-, --live-cells=N) and by the box's web service. Read
// by the display step without a lock.
#pragma once

#include <atomic>

// A stream camera on screen plays in motion; off: stills, as every camera.
extern std::atomic<bool> bLive; // default true

// At most this many stream cameras play at once; the others show stills.
extern std::atomic<int> giLiveCells; // 1..16, default 4

constexpr int kMinLiveCells = 1;
constexpr int kMaxLiveCells = 16;
constexpr int kDefaultLiveCells = 4;
constexpr bool liveCellsInRange(int n) { return n >= kMinLiveCells && n <= kMaxLiveCells; }

// Puts both back to their defaults (tests).
void resetLiveSettings();
