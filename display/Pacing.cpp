/*
 * Computes when a camera may next be requested, from the minimum interval and a back-off that
 * grows with failures in a row. The policy keeps no state per camera: callers pass in times and
 * failure counts and store the due time they get back.
 */
#include "display/Pacing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace {

double seededRandom01()
{
    static std::mutex mutex;
    static std::mt19937_64 engine { std::random_device {}() };
    std::lock_guard<std::mutex> lock(mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace

PacingPolicy::PacingPolicy(PacingSettings settings, std::function<double()> random01)
    : m_settings(settings)
    , m_random(random01 ? std::move(random01) : std::function<double()>(seededRandom01))
{
    m_settings.minIntervalSeconds = std::max(0, m_settings.minIntervalSeconds);
    // At least 1, since doubling a zero wait would never grow; the cap below is then never under
    // the first back-off.
    m_settings.firstBackoffSeconds = std::max(1, m_settings.firstBackoffSeconds);
    m_settings.maxBackoffSeconds = std::max(m_settings.firstBackoffSeconds, m_settings.maxBackoffSeconds);
    m_settings.jitter = std::clamp(m_settings.jitter, 0.0, 1.0);
}

int PacingPolicy::backoffSeconds(int consecutiveFailures) const
{
    if (consecutiveFailures < 1)
        return 0;
    long long wait = m_settings.firstBackoffSeconds;
    // With the defaults this gives 30, 60, 120 and so on, reaching 1920 at the seventh failure,
    // cut to 1800. Stopping at the cap also keeps a long run of failures from overflowing.
    for (int i = 1; i < consecutiveFailures && wait < m_settings.maxBackoffSeconds; ++i)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, m_settings.maxBackoffSeconds));
}

std::int64_t PacingPolicy::dueAtStart(std::int64_t start) const
{
    return start + m_settings.minIntervalSeconds;
}

std::int64_t PacingPolicy::dueAfter(HealthOutcome outcome, std::int64_t start, std::int64_t end,
                                    int consecutiveFailures) const
{
    std::int64_t earliest = start + m_settings.minIntervalSeconds;
    if (outcome != HealthOutcome::Failed)
        return earliest;
    double wait = backoffSeconds(std::max(1, consecutiveFailures));
    wait += wait * m_settings.jitter * std::clamp(m_random(), 0.0, 1.0);
    // A first failure with a random value of 0.5 waits 31.5 s, rounded up to 32. The tiny
    // subtraction keeps floating-point residue from adding a whole second.
    return std::max(earliest, std::max(start, end) + static_cast<std::int64_t>(std::ceil(wait - 1e-9)));
}

std::int64_t PacingPolicy::effectiveDue(std::int64_t nextDue, std::int64_t now) const
{
    std::int64_t jittered = m_settings.maxBackoffSeconds
        + static_cast<std::int64_t>(std::ceil(m_settings.maxBackoffSeconds * m_settings.jitter - 1e-9));
    // With the defaults the longest wait is 1800 + 180 = 1980 s from now.
    std::int64_t latest = now + std::max<std::int64_t>(m_settings.minIntervalSeconds, jittered);
    return std::min(nextDue, latest);
}
