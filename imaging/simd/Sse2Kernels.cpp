// SSE2 versions (every x86-64 processor has SSE2): the JPEG loader's moves
// between 4-byte pixel rows and column-major planes, 16 rows by 4 pixels at
// a time as one 16 x 16 byte transpose.
#include "imaging/simd/KernelSets.h"

#include <emmintrin.h>

namespace simd::sse2 {

namespace {

    constexpr int kPixelBytes = 4;
    constexpr int kBlockRows = 16;
    // How far ahead the loops ask for columns.
    constexpr long kPrefetchPixels = 8;

    // Transposes 16 rows of 16 bytes in place: afterwards v[j] holds byte j
    // of every row, row 0 first.
    [[gnu::always_inline]] inline void transpose16(__m128i v[16])
    {
        // Four passes interleave units of 1, 2, 4 and 8 bytes, writing to a and b in turn because
        // each pass still needs its inputs whole. After this first one, a[2i] holds bytes 0 to 7
        // of rows 2i and 2i + 1, and a[2i + 1] holds bytes 8 to 15.
        __m128i a[16], b[16];
        for (int i = 0; i < 8; ++i) {
            a[2 * i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
            a[2 * i + 1] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
        }
        // Now each register covers four rows and four byte positions: b[4i + k] has bytes 4k to 4k
        // + 3 of rows 4i to 4i + 3.
        for (int i = 0; i < 4; ++i) {
            b[4 * i] = _mm_unpacklo_epi16(a[4 * i], a[4 * i + 2]);
            b[4 * i + 1] = _mm_unpackhi_epi16(a[4 * i], a[4 * i + 2]);
            b[4 * i + 2] = _mm_unpacklo_epi16(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm_unpackhi_epi16(a[4 * i + 1], a[4 * i + 3]);
        }
        // Eight rows and two byte positions each: a[8g + m] has bytes 2m and 2m + 1 of rows 8g to
        // 8g + 7.
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k) {
                a[8 * g + 2 * k] = _mm_unpacklo_epi32(b[8 * g + k], b[8 * g + 4 + k]);
                a[8 * g + 2 * k + 1] = _mm_unpackhi_epi32(b[8 * g + k], b[8 * g + 4 + k]);
            }
        // Joins the upper and lower eight rows. For m = 3, bytes 6 and 7 of all 16 rows end up in
        // v[6] and v[7].
        for (int m = 0; m < 8; ++m) {
            v[2 * m] = _mm_unpacklo_epi64(a[m], a[8 + m]);
            v[2 * m + 1] = _mm_unpackhi_epi64(a[m], a[8 + m]);
        }
    }

} // namespace

void scatterPixels(unsigned char* const* rows, long count, long top, long width,
                   const ColourColumns& planes)
{
    long x = 0;
    // The vector loop works on whole blocks of 16 rows. For another count, such as 24, x stays 0
    // and the plain loop below does the whole strip.
    if (count % kBlockRows == 0) {
        for (; x + 4 <= width; x += 4) {
            // As in gatherPixels: fetch the coming columns' lines for writing.
            if (x + kPrefetchPixels + 4 <= width)
                for (int p = 0; p < 4; ++p) {
                    // The test above keeps this index below width; it matters because the column
                    // pointer itself is read here, not merely hinted at.
                    const long ahead = x + kPrefetchPixels + p;
                    unsigned char* const* const order[] = { planes.red, planes.green, planes.blue };
                    for (unsigned char* const* plane : order) {
                        __builtin_prefetch(plane[ahead] + top, 1);
                        __builtin_prefetch(plane[ahead] + top + count - 1, 1);
                    }
                }
            for (long block = 0; block < count; block += kBlockRows) {
                __m128i v[16];
                // One load takes four whole pixels of a row, and x + 4 <= width keeps it inside
                // the row's pixels.
                for (int r = 0; r < 16; ++r)
                    v[r] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(rows[block + r] + kPixelBytes * x));
                transpose16(v);
                const long y = top + block;
                // Byte 4p of a row is the red of pixel p, so after the transpose v[4p] is 16 rows
                // of that column's red, followed by green and blue. v[4p + 3] holds the pad bytes
                // and is dropped.
                for (int p = 0; p < 4; ++p) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.red[x + p] + y), v[4 * p]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.green[x + p] + y), v[4 * p + 1]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.blue[x + p] + y), v[4 * p + 2]);
                }
            }
        }
    }
    // Takes the columns left over: with width 10 the loop stops at x = 8 and this does columns 8
    // and 9.
    scalar::scatterPixelsFrom(x, rows, count, top, width, planes);
}

void gatherPixels(unsigned char* const* rows, long count, long top, long width,
                  const ConstColourColumns& planes)
{
    long x = 0;
    // The same condition as in scatterPixels, with the same fall back to the plain loop.
    if (count % kBlockRows == 0) {
        for (; x + 4 <= width; x += 4) {
            // Columns lie a column height apart, too far for the hardware
            // prefetcher to follow: ask for the next blocks' columns early.
            if (x + kPrefetchPixels + 4 <= width)
                for (int p = 0; p < 4; ++p) {
                    const long ahead = x + kPrefetchPixels + p;
                    const unsigned char* const* const order[] = { planes.red, planes.green, planes.blue };
                    for (const unsigned char* const* plane : order) {
                        __builtin_prefetch(plane[ahead] + top);
                        __builtin_prefetch(plane[ahead] + top + count - 1);
                    }
                }
            for (long block = 0; block < count; block += kBlockRows) {
                __m128i v[16];
                const long y = top + block;
                // Lays the columns out just as scatterPixels finds them after its transpose.
                // Transposing a square twice restores it, so the same routine turns them back into
                // pixel rows.
                for (int p = 0; p < 4; ++p) {
                    v[4 * p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.red[x + p] + y));
                    v[4 * p + 1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.green[x + p] + y));
                    v[4 * p + 2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.blue[x + p] + y));
                    // Becomes the pad byte of each pixel, 0 as in the plain version.
                    v[4 * p + 3] = _mm_setzero_si128();
                }
                transpose16(v);
                for (int r = 0; r < 16; ++r)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[block + r] + kPixelBytes * x), v[r]);
            }
        }
    }
    scalar::gatherPixelsFrom(x, rows, count, top, width, planes);
}

} // namespace simd::sse2

namespace simd::sse2 {

namespace {

    // The fixed-point sums in 16-bit pairs: every coefficient fits a signed
    // 16-bit lane once 38470 G is split as 19235 G + 19235 G and 32768 as
    // 2 x 16384. Eight pixels given as 16-bit samples; Y, Cb, Cr as 16 bits.
    struct Ycc {
        __m128i y, cb, cr;
    };

    [[gnu::always_inline]] inline __m128i sumOf(__m128i a, __m128i b, __m128i offset)
    {
        // Rounds and shifts before the offset is added, in the plain version's order. The shift is
        // arithmetic, so negative chroma sums round the same way too.
        const __m128i round = _mm_set1_epi32(32768);
        return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), round), 16), offset);
    }

    inline __m128i pairOf(int low, int high)
    {
        // The low half must be masked: a negative value such as -11059 would otherwise spread its
        // sign bits over the high coefficient. Masked, it is 0xD4CD.
        return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu)));
    }

    [[gnu::always_inline]] inline Ycc eight(__m128i r, __m128i g, __m128i b)
    {
        // Each pair matches the order in which the samples are interleaved below: low coefficient
        // for the first colour, high for the second. Green's 19235 stands in both luma pairs and
        // blue's 16384 in both Cb pairs, so the two products add up to the full weight.
        const __m128i yRg = pairOf(19595, 19235), yGb = pairOf(19235, 7471);
        const __m128i bRb = pairOf(-11059, 16384), bGb = pairOf(-21709, 16384);
        const __m128i rRg = pairOf(16384, -27439), rRb = pairOf(16384, -5329);
        const __m128i zero = _mm_setzero_si128(), mid = _mm_set1_epi32(128);
        const __m128i top = _mm_set1_epi16(255);
        __m128i y[2], cb[2], cr[2];
        // Products need 32 bits, so the eight samples are worked as two groups of four and packed
        // together at the end. The packing saturates at 16 bits, which results of 0 to 256 never
        // reach.
        for (int half = 0; half < 2; ++half) {
            const __m128i rg = half ? _mm_unpackhi_epi16(r, g) : _mm_unpacklo_epi16(r, g);
            const __m128i gb = half ? _mm_unpackhi_epi16(g, b) : _mm_unpacklo_epi16(g, b);
            const __m128i rb = half ? _mm_unpackhi_epi16(r, b) : _mm_unpacklo_epi16(r, b);
            y[half] = sumOf(_mm_madd_epi16(rg, yRg), _mm_madd_epi16(gb, yGb), zero);
            cb[half] = sumOf(_mm_madd_epi16(rb, bRb), _mm_madd_epi16(gb, bGb), mid);
            cr[half] = sumOf(_mm_madd_epi16(rg, rRg), _mm_madd_epi16(rb, rRb), mid);
        }
        // Pure blue or red reaches 256 in Cb or Cr.
        return { _mm_packs_epi32(y[0], y[1]), _mm_min_epi16(_mm_packs_epi32(cb[0], cb[1]), top),
                 _mm_min_epi16(_mm_packs_epi32(cr[0], cr[1]), top) };
    }

    // Sixteen rows of columns x and x + 1 into one V Y0 U Y1 word per row.
    [[gnu::always_inline]] inline void pairRun(const ConstColourColumns& planes, long x, long y, uint32_t words[16])
    {
        const __m128i zero = _mm_setzero_si128();
        auto load = [&](const unsigned char* const* plane, long column) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[column] + y));
        };
        const __m128i r0 = load(planes.red, x), g0 = load(planes.green, x), b0 = load(planes.blue, x);
        const __m128i r1 = load(planes.red, x + 1), g1 = load(planes.green, x + 1), b1 = load(planes.blue, x + 1);
        for (int half = 0; half < 2; ++half) {
            // Interleaving with zero widens the unsigned samples to 16 bits, rows 0 to 7 in the
            // first half and 8 to 15 in the second.
            auto widen = [&](__m128i v) { return half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            const Ycc a = eight(widen(r0), widen(g0), widen(b0));
            const Ycc b = eight(widen(r1), widen(g1), widen(b1));
            // The average rounds up, like the plain (a + b + 1) >> 1. Chroma stays in the low byte
            // and luma moves to the high one, which on this little-endian processor puts V before
            // Y0 in memory.
            const __m128i vy = _mm_or_si128(_mm_avg_epu16(a.cr, b.cr), _mm_slli_epi16(a.y, 8));
            const __m128i uy = _mm_or_si128(_mm_avg_epu16(a.cb, b.cb), _mm_slli_epi16(b.y, 8));
            // Alternating the V Y0 and U Y1 halves gives one 4-byte word per row, four rows to a
            // store.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 8 * half), _mm_unpacklo_epi16(vy, uy));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 8 * half + 4), _mm_unpackhi_epi16(vy, uy));
        }
    }

} // namespace

void packVYUY(const ConstColourColumns& planes, long w, long h, unsigned char* out, long rowBytes)
{
    constexpr long kRun = 16, kStrip = 64;
    // The vector part covers whole pairs and whole runs of 16 rows. A 101 x 100 picture gives
    // pairs = 100 and runs = 96.
    const long pairs = w & ~1L, runs = h / kRun * kRun;
    // Works in strips like the plain version. runs is a multiple of 16, so a shortened last strip
    // still holds whole runs.
    for (long top = 0; top < runs; top += kStrip) {
        const long bottom = top + kStrip < runs ? top + kStrip : runs;
        for (long x = 0; x < pairs; x += 2)
            for (long y = top; y < bottom; y += kRun) {
                uint32_t words[kRun];
                pairRun(planes, x, y, words);
                unsigned char* d = out + y * rowBytes + 2 * x;
                // Consecutive rows lie rowBytes apart, so each word is stored by itself; the copy
                // asks for no alignment of the output.
                for (long k = 0; k < kRun; ++k, d += rowBytes)
                    __builtin_memcpy(d, &words[k], 4);
            }
    }
    // The lone last column, for the rows the runs covered. The call after it takes the remaining
    // rows at full width, this column included, so no pixel is missed or done twice.
    if (pairs < w)
        scalar::packVYUYBlock(planes, pairs, w, 0, runs, out, rowBytes);
    // Empty when h is a multiple of 16; when h is below 16, runs is 0 and this does the whole
    // picture.
    scalar::packVYUYBlock(planes, 0, w, runs, h, out, rowBytes);
}

} // namespace simd::sse2
