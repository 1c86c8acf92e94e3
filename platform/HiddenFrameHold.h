// Between two pictures the video layer is hidden while the next frame is
// written, for a few milliseconds. Put on screen, that gap flashes black
// between every two pictures; the hold keeps the last frame on screen until
// the hide has lasted kGraceMs, so only a hide that stays is shown.
#pragma once

#include <cstdint>

class HiddenFrameHold {
public:
    static constexpr std::uint32_t kGraceMs = 100;

    // True when the present at nowMs should wait: the frame on screen was
    // showing video and the layer now has none, for less than kGraceMs.
    bool hold(bool showing, bool hiddenNow, std::uint32_t nowMs)
    {
        if (!showing || !hiddenNow) {
            m_pending = false;
            return false;
        }
        if (!m_pending) {
            m_pending = true;
            m_since = nowMs;
        }
        if (nowMs - m_since < kGraceMs) return true;
        m_pending = false;
        return false;
    }

private:
    bool m_pending = false;
    std::uint32_t m_since = 0;
};
