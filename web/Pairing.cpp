#include "web/Pairing.h"

#include "web/AddressGroup.h"

#include <cerrno>
#include <sys/random.h>

bool randomBytes(void* buffer, std::size_t count)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // getrandom may be interrupted or give fewer bytes than asked, so the loop carries on from
        // where it stopped.
        ssize_t n = getrandom(p, count, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string randomHex(std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string bytes(n, '\0');
    if (!randomBytes(bytes.data(), n))
        std::abort(); // never a guessable secret
    std::string out;
    out.reserve(n * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string newPairingCode()
{
    // 32-bit draws below the largest multiple of 10^8: every code as likely.
    constexpr std::uint32_t range = 100000000u;
    // 0xFFFFFFFF / 10^8 is 42, so limit is 4,200,000,000 and higher draws are thrown away. A draw
    // of 300000042 leaves 42, padded below to "00000042".
    constexpr std::uint32_t limit = (0xFFFFFFFFu / range) * range;
    std::uint32_t v = 0;
    do {
        if (!randomBytes(&v, sizeof v))
            std::abort();
    } while (v >= limit);
    std::string code = std::to_string(v % range);
    return std::string(8 - code.size(), '0') + code;
}

int PairingGuard::lockedFor(const std::string& address, std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_addresses.find(addressGroup(address));
    if (it == m_addresses.end() || it->second.lockedUntil <= now)
        return 0;
    return static_cast<int>(it->second.lockedUntil - now);
}

bool PairingGuard::noteWrong(const std::string& address, std::int64_t now)
{
    std::string group = addressGroup(address);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_addresses.find(group);
    if (found == m_addresses.end()) {
        if (m_addresses.size() >= kAddressesKept) {
            // Forget addresses that are not locked out: the window's own
            // limit of wrong codes in all still holds against a flood.
            for (auto it = m_addresses.begin(); it != m_addresses.end();)
                it = it->second.lockedUntil > now ? std::next(it) : m_addresses.erase(it);
        }
        found = m_addresses.emplace(group, Tries {}).first;
    }
    Tries& tries = found->second;
    if (++tries.wrong < kWrongPerAddress)
        return false;
    tries.wrong = 0;
    tries.lockedUntil = now + kLockoutSeconds;
    return true;
}

void PairingGuard::forget(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses.erase(addressGroup(address));
}
