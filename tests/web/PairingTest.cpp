#include "web/Pairing.h"

#include <gtest/gtest.h>
#include <set>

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

TEST(PairingGuard, five_wrong_codes_lock_an_address_out_for_a_minute)
{
    PairingGuard guard(Codes {});
    const std::string right = guard.code();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard.attempt("10.0.0.5", "99999999", 100), PairingResult::Wrong);
    EXPECT_EQ(guard.attempt("10.0.0.5", "99999999", 100), PairingResult::Wrong);
    // Locked: even the right code is refused, and the refusal counts nothing.
    EXPECT_EQ(guard.attempt("10.0.0.5", right, 101), PairingResult::LockedOut);
    EXPECT_EQ(guard.lockedFor("10.0.0.5", 101), 59);
    // Another address is not affected.
    EXPECT_EQ(guard.attempt("10.0.0.6", right, 101), PairingResult::Paired);
    EXPECT_EQ(guard.attempt("10.0.0.5", right, 159), PairingResult::LockedOut);
    EXPECT_EQ(guard.lockedFor("10.0.0.5", 160), 0);
    EXPECT_EQ(guard.attempt("10.0.0.5", right, 160), PairingResult::Paired);
}

TEST(PairingGuard, twenty_wrong_codes_in_all_replace_the_code)
{
    PairingGuard guard(Codes {});
    EXPECT_EQ(guard.code(), "00000001");
    int results[4] = {};
    // Four addresses, five wrong codes each: the twentieth replaces the code.
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 5; ++i)
            ++results[static_cast<int>(guard.attempt("10.0.1." + std::to_string(a), "12345678", 10))];
    EXPECT_EQ(results[static_cast<int>(PairingResult::Wrong)], 19);
    EXPECT_EQ(results[static_cast<int>(PairingResult::WrongCodeReplaced)], 1);
    EXPECT_EQ(guard.code(), "00000002");
    EXPECT_EQ(guard.attempt("10.0.2.1", "00000001", 11), PairingResult::Wrong);
    EXPECT_EQ(guard.attempt("10.0.2.2", "00000002", 11), PairingResult::Paired);
}

TEST(PairingGuard, a_flood_of_addresses_keeps_memory_bounded_and_still_replaces_the_code)
{
    PairingGuard guard(Codes {});
    int replaced = 0;
    for (int i = 0; i < 10000; ++i)
        replaced += guard.attempt("addr" + std::to_string(i), "x", 5) == PairingResult::WrongCodeReplaced;
    EXPECT_EQ(replaced, 500);
}
