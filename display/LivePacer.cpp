#include "display/LivePacer.h"

#include <algorithm>

namespace {
// A time stamp this far from the last one is a jump, not a frame.
constexpr std::int64_t kJumpMicros = 2'000'000;
} // namespace

LivePacer::LivePacer(double displayHz)
    : m_period(static_cast<std::int64_t>(1e6 / std::clamp(displayHz, 10.0, 500.0)))
{
}

void LivePacer::restart(std::int64_t pts, std::int64_t arrived)
{
    m_started = true;
    m_base = arrived - pts;
    m_lateInRow = 0;
}

std::int64_t LivePacer::schedule(std::int64_t pts, std::int64_t arrived, std::int64_t now, bool discontinuity)
{
    if (pts == kNoTime) {
        // Nothing to pace by: shown as it comes.
        m_started = false;
        m_lastPts = kNoTime;
    } else {
        bool jump = m_lastPts != kNoTime && (pts <= m_lastPts - kJumpMicros || pts >= m_lastPts + kJumpMicros);
        if (!m_started || discontinuity || jump)
            restart(pts, arrived);
        m_lastPts = pts;
        m_base = std::min(m_base, arrived - pts);
    }
    std::int64_t due = m_started ? pts + m_base + kMarginMicros : arrived;
    if (m_started && now > due + m_period / 2) {
        ++m_late;
        if (++m_lateInRow < kLateBeforeResync)
            return kDrop;
        // The delay grew for good (a slower path, or the clocks part): map
        // again from this frame rather than drop everything after it.
        restart(pts, arrived);
        due = std::max(now, pts + m_base);
    } else {
        m_lateInRow = 0;
    }
    // Faster than the screen: keep frames at least most of a screen frame
    // apart, so that the ones kept are spread evenly.
    if (m_lastShown != kNoTime && due > m_lastShown - m_period && due < m_lastShown + m_period * 3 / 4) {
        ++m_thinned;
        return kDrop;
    }
    return std::max(due, now);
}

void LivePacer::shown(std::int64_t due) { m_lastShown = due; }
