// The pairing code and its guard against guessing: five wrong codes from
// one address lock that address out for a minute; twenty wrong codes in all
// replace the code. Times are passed in (seconds, any monotonic clock), so
// the rules are testable. Threads: one lock, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// count random bytes from the system (getrandom); false when it has none.
bool randomBytes(void* buffer, std::size_t count);
// n random bytes as lower-case hexadecimal.
std::string randomHex(std::size_t n);
// Eight random decimal digits (no modulo bias).
std::string newPairingCode();

enum class PairingResult { Paired,
                           Wrong,
                           LockedOut,
                           WrongCodeReplaced };

class PairingGuard {
public:
    static constexpr int kWrongPerAddress = 5;
    static constexpr int kLockoutSeconds = 60;
    static constexpr int kWrongInAll = 20;
    static constexpr std::size_t kAddressesKept = 4096;

    // makeCode gives each new code (newPairingCode by default).
    explicit PairingGuard(std::function<std::string()> makeCode = newPairingCode);

    std::string code() const;
    // Checks a code given from address (constant-time compare).
    PairingResult attempt(const std::string& address, const std::string& given, std::int64_t now);
    // Seconds until address may try again, 0 when it may now.
    int lockedFor(const std::string& address, std::int64_t now) const;

private:
    struct Tries {
        int wrong = 0;
        std::int64_t lockedUntil = 0;
    };
    mutable std::mutex m_mutex;
    std::function<std::string()> m_makeCode;
    std::string m_code;
    int m_wrongInAll = 0;
    std::unordered_map<std::string, Tries> m_addresses;
};
