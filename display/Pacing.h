// When a camera may be requested again: never sooner than a minimum interval
// after its last request, and after a failure a back-off that doubles from
// 30 s up to 30 min, with a little jitter so that cameras that failed together
// do not come back together. A success resets the back-off.
#pragma once

#include "display/HealthRecord.h"

#include <cstdint>
#include <functional>

// The default of the minimum interval setting, seconds.
constexpr int kDefaultMinCameraIntervalSeconds = 10;

struct PacingSettings {
    int minIntervalSeconds = kDefaultMinCameraIntervalSeconds; // 0: no minimum (benchmarks)
    int firstBackoffSeconds = 30;
    int maxBackoffSeconds = 30 * 60;
    double jitter = 0.1; // a back-off is lengthened by up to this fraction, never shortened
};

class PacingPolicy {
public:
    // random01 returns a number in [0, 1); the default is a seeded generator.
    explicit PacingPolicy(PacingSettings settings = {}, std::function<double()> random01 = {});

    const PacingSettings& settings() const { return m_settings; }

    // The back-off after the n-th failure in a row (n >= 1), before jitter.
    int backoffSeconds(int consecutiveFailures) const;

    // Due time of a camera handed to a download at `start`: the minimum
    // interval, until its outcome is known.
    std::int64_t dueAtStart(std::int64_t start) const;

    // Due time once the request that began at `start` ended at `end`.
    // consecutiveFailures counts this failure too (0 after a success).
    std::int64_t dueAfter(HealthOutcome outcome, std::int64_t start, std::int64_t end, int consecutiveFailures) const;

    // The camera's due time as the scheduler should take it at `now`: a due
    // time further ahead than any rule can set (the clock was put back) is
    // brought back to what the longest wait allows.
    std::int64_t effectiveDue(std::int64_t nextDue, std::int64_t now) const;

    bool isDue(std::int64_t nextDue, std::int64_t now) const { return effectiveDue(nextDue, now) <= now; }

private:
    PacingSettings m_settings;
    std::function<double()> m_random;
};
