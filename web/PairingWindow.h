// The pairing window: the only time a pairing code works. Someone at the TV
// opens it (Info, or the start of a box nobody has paired yet); it closes
// after kOpenSeconds, at the first pairing, or after kWrongInAll wrong codes
// from any addresses. Each window has a new code and a code pairs once, so a
// guesser gets at most kWrongInAll tries at one code of 10^8 per window the
// owner opens: a chance of 10 in 10^8. Besides, five wrong codes lock an
// address (an IPv6 /64) out for a minute (PairingGuard).
//
// Times are passed in (wall-clock seconds). Threads: one lock, any thread.
#pragma once

#include "core/PairingInfo.h"
#include "web/Pairing.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

enum class PairingResult {
    Paired, // the window is now closed
    Wrong,
    LockedOut, // this address must wait (lockedFor); nothing was looked at
    Closed, // no window is open; nothing was looked at
    WrongCodesClosed, // a wrong code, the last the window takes: it is now closed
};

class PairingWindow {
public:
    static constexpr int kOpenSeconds = 600;
    static constexpr int kWrongInAll = 10;

    // makeCode gives each window's code (newPairingCode by default).
    explicit PairingWindow(std::function<std::string()> makeCode = newPairingCode);

    // Opens a new window with a new code, closing any open one.
    void open(std::int64_t now);
    bool isOpen(std::int64_t now) const;
    // The open window's code, "" when none is open.
    std::string code(std::int64_t now) const;
    // When the open window closes by itself (0 when none is open).
    std::int64_t closesAt(std::int64_t now) const;
    // Why no window is open (meaningful when isOpen is false).
    PairingClosedReason closedReason(std::int64_t now) const;

    // Checks a code given from address (constant-time compare).
    PairingResult attempt(const std::string& address, const std::string& given, std::int64_t now);
    int lockedFor(const std::string& address, std::int64_t now) const { return m_guard.lockedFor(address, now); }

private:
    bool openNow(std::int64_t now) const { return !m_code.empty() && now < m_closesAt; }

    mutable std::mutex m_mutex;
    std::function<std::string()> m_makeCode;
    std::string m_code; // "" while closed
    std::int64_t m_closesAt = 0;
    int m_wrong = 0;
    PairingClosedReason m_closed = PairingClosedReason::NotOpened;
    PairingGuard m_guard;
};
