#include "catalogue/FixedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

void expectLikePrintf(float value)
{
    char expected[512], got[kFixedTextSize];
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
    size_t n = formatFixed6(value, got);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ASSERT_STREQ(got, expected) << "bits 0x" << std::hex << bits;
    ASSERT_EQ(n, std::strlen(expected));
}

TEST(FixedText, matches_printf)
{
    // Halfway cases (k/128 lands exactly between two sixth decimals), signed
    // zeros, the smallest and largest magnitudes, and non-numbers.
    for (int k = -1000; k <= 1000; k++)
        expectLikePrintf(static_cast<float>(k) / 128.0f);
    for (float v : { 0.0f, -0.0f, 1e-7f, -1e-7f, 5e-7f, 4.9999997e-7f, 1.4e-45f, -1.4e-45f, 180.0f, -122.42f,
                     999999.94f, 1e15f, 9.2233715e18f, 1.8446743e19f, 3.4028235e38f, -3.4028235e38f, INFINITY,
                     -INFINITY, NAN, -NAN })
        expectLikePrintf(v);
    // Every longitude at a hundredth of a degree.
    for (int i = -18000; i <= 18000; i++)
        expectLikePrintf(static_cast<float>(i) / 100.0f);
    // Random bit patterns across the whole range.
    std::mt19937 rng(42);
    for (int i = 0; i < 300000; i++) {
        uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        expectLikePrintf(v);
    }
}

} // namespace
