#include "web/PairingWindow.h"

#include "web/WebRules.h"

PairingWindow::PairingWindow(std::function<std::string()> makeCode)
    : m_makeCode(std::move(makeCode))
{
}

void PairingWindow::open(std::int64_t now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_code = m_makeCode();
    m_closesAt = now + kOpenSeconds;
    m_wrong = 0;
}

bool PairingWindow::isOpen(std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openNow(now);
}

std::string PairingWindow::code(std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openNow(now) ? m_code : "";
}

std::int64_t PairingWindow::closesAt(std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openNow(now) ? m_closesAt : 0;
}

PairingClosedReason PairingWindow::closedReason(std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_code.empty() && now >= m_closesAt)
        return PairingClosedReason::TimedOut;
    return m_closed;
}

PairingResult PairingWindow::attempt(const std::string& address, const std::string& given, std::int64_t now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openNow(now)) {
        if (!m_code.empty()) {
            m_code.clear();
            m_closed = PairingClosedReason::TimedOut;
        }
        return PairingResult::Closed;
    }
    if (m_guard.lockedFor(address, now) > 0)
        return PairingResult::LockedOut;
    if (constantTimeEquals(given, m_code)) {
        // A code pairs once: a photo of the QR code is no key.
        m_code.clear();
        m_closed = PairingClosedReason::Paired;
        m_guard.forget(address);
        return PairingResult::Paired;
    }
    m_guard.noteWrong(address, now);
    if (++m_wrong >= kWrongInAll) {
        m_code.clear();
        m_closed = PairingClosedReason::WrongCodes;
        return PairingResult::WrongCodesClosed;
    }
    return PairingResult::Wrong;
}
