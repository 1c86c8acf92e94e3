#include "web/AddressGroup.h"
#include "web/PairingWindow.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Codes "00000001", "00000002", ... so a test knows the next one.
struct Codes {
    int next = 1;
    std::string operator()()
    {
        std::string n = std::to_string(next++);
        return std::string(8 - n.size(), '0') + n;
    }
};

} // namespace

TEST(PairingCode, eight_random_digits)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string code = newPairingCode();
        ASSERT_EQ(code.size(), 8u);
        for (char c : code)
            ASSERT_TRUE(c >= '0' && c <= '9') << code;
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 195u);
    EXPECT_EQ(randomHex(32).size(), 64u);
    EXPECT_NE(randomHex(32), randomHex(32));
}

TEST(AddressGroup, ipv4_alone_ipv6_by_its_64_mapped_as_ipv4)
{
    struct Case {
        const char* address;
        const char* group;
    } cases[] = {
        { "192.0.2.7", "192.0.2.7" },
        { "2001:db8:1:2::5", "2001:db8:1:2::/64" },
        { "2001:db8:1:2:ffff:1:2:3", "2001:db8:1:2::/64" },
        { "2001:db8:1:3::5", "2001:db8:1:3::/64" },
        { "::ffff:192.0.2.7", "192.0.2.7" },
        { "::1", "::/64" },
        { "not an address", "not an address" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressGroup(c.address), c.group) << c.address;
}

TEST(PairingWindow, a_code_works_only_while_its_window_is_open_and_pairs_once)
{
    PairingWindow window(Codes {});
    EXPECT_FALSE(window.isOpen(100));
    EXPECT_EQ(window.attempt("10.0.0.5", "00000001", 100), PairingResult::Closed);
    EXPECT_EQ(window.closedReason(100), PairingClosedReason::NotOpened);
    window.open(100);
    EXPECT_EQ(window.code(100), "00000001");
    EXPECT_EQ(window.closesAt(100), 100 + PairingWindow::kOpenSeconds);
    EXPECT_EQ(window.attempt("10.0.0.5", "00000001", 101), PairingResult::Paired);
    // The same code again (a photo of the QR code): closed.
    EXPECT_EQ(window.attempt("10.0.0.6", "00000001", 102), PairingResult::Closed);
    EXPECT_EQ(window.closedReason(102), PairingClosedReason::Paired);
    EXPECT_EQ(window.code(102), "");
    // Each window a new code; the old one is worth nothing in it.
    window.open(200);
    EXPECT_EQ(window.attempt("10.0.0.6", "00000001", 201), PairingResult::Wrong);
    EXPECT_EQ(window.attempt("10.0.0.6", "00000002", 202), PairingResult::Paired);
}

TEST(PairingWindow, ten_minutes_close_it)
{
    PairingWindow window(Codes {});
    window.open(1000);
    EXPECT_TRUE(window.isOpen(1000 + PairingWindow::kOpenSeconds - 1));
    EXPECT_FALSE(window.isOpen(1000 + PairingWindow::kOpenSeconds));
    EXPECT_EQ(window.closedReason(1000 + PairingWindow::kOpenSeconds), PairingClosedReason::TimedOut);
    EXPECT_EQ(window.attempt("10.0.0.5", "00000001", 1000 + PairingWindow::kOpenSeconds), PairingResult::Closed);
}

TEST(PairingWindow, ten_wrong_codes_from_any_addresses_close_it)
{
    PairingWindow window(Codes {});
    window.open(10);
    // Ten addresses of one IPv6 /64 are one address (locked after five), so
    // the guesses come from ten different /64s.
    std::vector<PairingResult> results;
    for (int a = 0; a < PairingWindow::kWrongInAll; ++a)
        results.push_back(window.attempt("2001:db8:" + std::to_string(a) + "::1", "12345678", 10));
    for (int i = 0; i + 1 < PairingWindow::kWrongInAll; ++i)
        EXPECT_EQ(results[i], PairingResult::Wrong);
    EXPECT_EQ(results.back(), PairingResult::WrongCodesClosed);
    EXPECT_EQ(window.closedReason(11), PairingClosedReason::WrongCodes);
    EXPECT_EQ(window.attempt("10.9.9.9", "00000001", 11), PairingResult::Closed) << "not even the right code";
    window.open(12);
    EXPECT_EQ(window.attempt("10.9.9.9", "00000002", 12), PairingResult::Paired);
}

TEST(PairingWindow, five_wrong_codes_lock_an_address_or_its_64_out_for_a_minute)
{
    PairingWindow window(Codes {});
    window.open(100);
    for (int i = 0; i < PairingGuard::kWrongPerAddress; ++i)
        EXPECT_EQ(window.attempt("2001:db8:5:5::" + std::to_string(i + 1), "99999999", 100), PairingResult::Wrong);
    // Locked: another address of the /64, even with the right code, is
    // refused, and the refusal counts nothing.
    EXPECT_EQ(window.attempt("2001:db8:5:5::99", "00000001", 101), PairingResult::LockedOut);
    EXPECT_EQ(window.lockedFor("2001:db8:5:5::abc", 101), 59);
    EXPECT_EQ(window.lockedFor("2001:db8:5:6::1", 101), 0);
    EXPECT_EQ(window.attempt("2001:db8:5:5::99", "00000001", 159), PairingResult::LockedOut);
    EXPECT_EQ(window.attempt("2001:db8:5:5::99", "00000001", 160), PairingResult::Paired);
    // IPv4: per address.
    window.open(200);
    for (int i = 0; i < PairingGuard::kWrongPerAddress; ++i)
        window.attempt("10.0.0.5", "99999999", 200);
    EXPECT_EQ(window.attempt("10.0.0.5", "00000002", 201), PairingResult::LockedOut);
    EXPECT_EQ(window.attempt("::ffff:10.0.0.5", "00000002", 201), PairingResult::LockedOut);
    EXPECT_EQ(window.attempt("10.0.0.6", "00000002", 201), PairingResult::Paired);
}

TEST(PairingWindow, a_flood_of_addresses_keeps_memory_bounded_and_closes_the_window)
{
    PairingWindow window(Codes {});
    int closed = 0;
    for (int i = 0; i < 10000; ++i) {
        if (!window.isOpen(5))
            window.open(5);
        closed += window.attempt("addr" + std::to_string(i), "x", 5) == PairingResult::WrongCodesClosed;
    }
    EXPECT_EQ(closed, 1000);
}
