/*
 * Turns a float into six-decimal text with integer arithmetic. The bits are split into sign,
 * mantissa and power of two, the value times a million is formed exactly and rounded once, and the
 * digits are then taken off that integer. Infinities, NaNs and values too large for 64 bits are
 * left to snprintf.
 */
#include "catalogue/FixedText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

size_t formatFixed6(float value, char* out)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;

    // value = mantissa * 2^power exactly.
    uint64_t mantissa = exponent ? (fraction | 0x800000u) : fraction;
    int power = exponent ? static_cast<int>(exponent) - 150 : -149;

    // Infinities, NaNs and values of 2^63 or more go the slow way.
    if (exponent == 0xFF || power > 39)
        return static_cast<size_t>(std::snprintf(out, kFixedTextSize, "%f", static_cast<double>(value)));

    // q = value * 10^6, rounded to nearest, ties to even, as printf does.
    uint64_t q;
    if (power >= 0) {
        const uint64_t whole = mantissa << power; // below 2^63
        // Past about 1.8e13 the multiplication by a million would overflow 64 bits.
        if (whole > UINT64_MAX / 1000000u)
            return static_cast<size_t>(std::snprintf(out, kFixedTextSize, "%f", static_cast<double>(value)));
        q = whole * 1000000u;
    } else {
        const uint64_t scaled = mantissa * 1000000u; // below 2^44
        const int shift = -power;
        if (shift >= 64) {
            q = 0; // scaled / 2^shift is below 2^-20: rounds to 0
        } else {
            // For 0.0078125 (2^23 * 2^-30) the shift by 30 gives 7812 with rest equal to half;
            // 7812 is even, so it stays and the text is 0.007812.
            q = scaled >> shift;
            const uint64_t rest = scaled - (q << shift);
            const uint64_t half = uint64_t { 1 } << (shift - 1);
            if (rest > half || (rest == half && (q & 1)))
                q++;
        }
    }

    char digits[32];
    int n = 0;
    uint64_t whole = q / 1000000u;
    uint32_t decimals = static_cast<uint32_t>(q % 1000000u);
    // Runs at least once, so a value below one still gets its leading 0.
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);

    size_t len = 0;
    if (negative)
        out[len++] = '-';
    while (n)
        out[len++] = digits[--n];
    out[len++] = '.';
    // Filled from the right over a fixed six places, which keeps leading zeros: 7812 becomes
    // 007812.
    for (int i = 5; i >= 0; i--) {
        out[len + i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    len += 6;
    out[len] = '\0';
    return len;
}
