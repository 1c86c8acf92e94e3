// Repeating timers, periods in milliseconds. OnTimer runs on the
// user-interface thread; SetTimer and KillTimer may be called from any thread.
#pragma once

#include <cstdint>

class CascadeTimer {
public:
    CascadeTimer() = default;
    virtual ~CascadeTimer(); // kills this object's timers
    CascadeTimer(const CascadeTimer&) = delete;
    CascadeTimer& operator=(const CascadeTimer&) = delete;

    // Arms a repeating timer; returns its id, never 0 (0: period was 0).
    std::uint32_t SetTimer(unsigned long periodMs);
    bool KillTimer(std::uint32_t id);
    virtual void OnTimer(unsigned long id);
};
