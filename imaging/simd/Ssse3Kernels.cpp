// SSSE3 versions: the resample's row gather, 16 rows per byte shuffle
// wherever those rows' sources lie within 16 bytes of the column (any
// enlargement, mild reductions).
#include "imaging/simd/KernelSets.h"

#include <tmmintrin.h>

namespace simd::ssse3 {

void gatherRows(unsigned char* dst, const unsigned char* src, const uint32_t* rows, long h,
                const RowWindows& windows)
{
    for (long k = 0; k < windows.blocks; ++k) {
        unsigned char* out = dst + 16 * k;
        if (windows.start[k] >= 0) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + windows.start[k]));
            const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows.index + 16 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(window, order));
        } else {
            for (int i = 0; i < 16; ++i)
                out[i] = src[rows[16 * k + i]];
        }
    }
    for (long y = 16 * windows.blocks; y < h; ++y)
        dst[y] = src[rows[y]];
}

} // namespace simd::ssse3
