// The versions behind the table of simd/Kernels.h, one namespace per
// instruction set. Only this folder includes this header.
#pragma once

#include "imaging/simd/Kernels.h"

namespace simd {

namespace scalar {
    void gatherRows(unsigned char* dst, const unsigned char* src, const uint32_t* rows, long h,
                    const RowWindows& windows);
    void scatterPixels(unsigned char* const* rows, long count, long top, long width,
                       const ColourColumns& planes);
    void gatherPixels(unsigned char* const* rows, long count, long top, long width,
                      const ConstColourColumns& planes);
    void rescaleColours(const ColourColumns& planes, const unsigned char* const* before,
                        const unsigned char* const* after, long w, long h);
    bool smoothColours(const ColourColumns& planes, long w, long h, long radius);
    void packVYUY(const ConstColourColumns& planes, long w, long h, unsigned char* out, long rowBytes);
    // Columns x0 .. x1 - 1 (x0 even; an odd x1 - x0 ends on a lone pixel)
    // of rows top .. bottom - 1: the tails of the wider versions.
    void packVYUYBlock(const ConstColourColumns& planes, long x0, long x1, long top, long bottom,
                       unsigned char* out, long rowBytes);

    // The pixel loops from column firstColumn on: the tails of the wider versions.
    void scatterPixelsFrom(long firstColumn, unsigned char* const* rows, long count, long top,
                           long width, const ColourColumns& planes);
    void gatherPixelsFrom(long firstColumn, unsigned char* const* rows, long count, long top,
                          long width, const ConstColourColumns& planes);
} // namespace scalar

#if defined(VISTARO_SIMD_X86)
namespace sse2 {
    void scatterPixels(unsigned char* const* rows, long count, long top, long width,
                       const ColourColumns& planes);
    void gatherPixels(unsigned char* const* rows, long count, long top, long width,
                      const ConstColourColumns& planes);
    void packVYUY(const ConstColourColumns& planes, long w, long h, unsigned char* out, long rowBytes);
} // namespace sse2

namespace ssse3 {
    void gatherRows(unsigned char* dst, const unsigned char* src, const uint32_t* rows, long h,
                    const RowWindows& windows);
} // namespace ssse3

namespace avx2 {
    void rescaleColours(const ColourColumns& planes, const unsigned char* const* before,
                        const unsigned char* const* after, long w, long h);
    bool smoothColours(const ColourColumns& planes, long w, long h, long radius);
} // namespace avx2
#endif

} // namespace simd
