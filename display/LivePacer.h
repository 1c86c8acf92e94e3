// When a live frame goes on screen: at its time stamp, mapped to the box's
// clock by the smallest delay seen, plus a small margin for the network's
// jitter. A frame past its time is dropped (never queued); frames closer
// together than the screen can show are thinned evenly; when frames keep
// coming late (the delay grew), the clock mapping starts again, so the
// picture never falls further behind. Pure logic on microsecond times;
// one per stream, one thread.
#pragma once

#include <cstdint>

class LivePacer {
public:
    static constexpr std::int64_t kNoTime = INT64_MIN;
    static constexpr std::int64_t kDrop = -1;
    // Allowance for arrival jitter above the smallest delay.
    static constexpr std::int64_t kMarginMicros = 40'000;
    // Late frames in a row after which the mapping starts again.
    static constexpr int kLateBeforeResync = 3;

    explicit LivePacer(double displayHz = 60.0);

    // The steady time to show a frame of time stamp pts (kNoTime: unknown)
    // that arrived at `arrived`, seen at `now`; kDrop to drop it.
    std::int64_t schedule(std::int64_t pts, std::int64_t arrived, std::int64_t now, bool discontinuity);
    // The frame scheduled last was shown.
    void shown(std::int64_t due);

    std::uint64_t droppedLate() const { return m_late; }
    std::uint64_t droppedForScreen() const { return m_thinned; }

private:
    void restart(std::int64_t pts, std::int64_t arrived);

    std::int64_t m_period; // the screen's frame time
    bool m_started = false;
    std::int64_t m_base = 0; // smallest (arrival - pts) seen since the last restart
    std::int64_t m_lastPts = kNoTime;
    std::int64_t m_lastShown = kNoTime;
    int m_lateInRow = 0;
    std::uint64_t m_late = 0;
    std::uint64_t m_thinned = 0;
};
