// The pairing code's randomness and the per-address guard against guessing:
// five wrong codes from one address (an IPv6 /64 counts as one address) lock
// it out for a minute. Times are passed in (seconds), so the rules are
// testable. Threads: one lock, any thread.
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

class PairingGuard {
public:
    static constexpr int kWrongPerAddress = 5;
    static constexpr int kLockoutSeconds = 60;
    static constexpr std::size_t kAddressesKept = 4096;

    // Seconds until address may try again, 0 when it may now.
    int lockedFor(const std::string& address, std::int64_t now) const;
    // A wrong code from address; true when it locks the address out.
    bool noteWrong(const std::string& address, std::int64_t now);
    // A right code: the address starts afresh.
    void forget(const std::string& address);

private:
    struct Tries {
        int wrong = 0;
        std::int64_t lockedUntil = 0;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Tries> m_addresses; // by address group
};
