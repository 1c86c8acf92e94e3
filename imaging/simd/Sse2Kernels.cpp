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
        __m128i a[16], b[16];
        for (int i = 0; i < 8; ++i) {
            a[2 * i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
            a[2 * i + 1] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
        }
        for (int i = 0; i < 4; ++i) {
            b[4 * i] = _mm_unpacklo_epi16(a[4 * i], a[4 * i + 2]);
            b[4 * i + 1] = _mm_unpackhi_epi16(a[4 * i], a[4 * i + 2]);
            b[4 * i + 2] = _mm_unpacklo_epi16(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm_unpackhi_epi16(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k) {
                a[8 * g + 2 * k] = _mm_unpacklo_epi32(b[8 * g + k], b[8 * g + 4 + k]);
                a[8 * g + 2 * k + 1] = _mm_unpackhi_epi32(b[8 * g + k], b[8 * g + 4 + k]);
            }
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
    if (count % kBlockRows == 0) {
        for (; x + 4 <= width; x += 4) {
            // As in gatherPixels: fetch the coming columns' lines for writing.
            if (x + kPrefetchPixels + 4 <= width)
                for (int p = 0; p < 4; ++p) {
                    const long ahead = x + kPrefetchPixels + p;
                    unsigned char* const* const order[] = { planes.red, planes.green, planes.blue };
                    for (unsigned char* const* plane : order) {
                        __builtin_prefetch(plane[ahead] + top, 1);
                        __builtin_prefetch(plane[ahead] + top + count - 1, 1);
                    }
                }
            for (long block = 0; block < count; block += kBlockRows) {
                __m128i v[16];
                for (int r = 0; r < 16; ++r)
                    v[r] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(rows[block + r] + kPixelBytes * x));
                transpose16(v);
                const long y = top + block;
                for (int p = 0; p < 4; ++p) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.red[x + p] + y), v[4 * p]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.green[x + p] + y), v[4 * p + 1]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes.blue[x + p] + y), v[4 * p + 2]);
                }
            }
        }
    }
    scalar::scatterPixelsFrom(x, rows, count, top, width, planes);
}

void gatherPixels(unsigned char* const* rows, long count, long top, long width,
                  const ConstColourColumns& planes)
{
    long x = 0;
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
                for (int p = 0; p < 4; ++p) {
                    v[4 * p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.red[x + p] + y));
                    v[4 * p + 1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.green[x + p] + y));
                    v[4 * p + 2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.blue[x + p] + y));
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
