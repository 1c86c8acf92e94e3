// The plain versions of every kernel: always built, the reference the others
// are tested against, and the only ones on processors other than x86-64.
#include "imaging/simd/KernelSets.h"

namespace simd::scalar {

namespace {
    constexpr int kPixelBytes = 4;
}

void gatherRows(unsigned char* dst, const unsigned char* src, const uint32_t* rows, long h,
                const RowWindows&)
{
    for (long y = 0; y < h; ++y)
        dst[y] = src[rows[y]];
}

void scatterPixelsFrom(long x, unsigned char* const* rows, long count, long top, long width,
                       const ColourColumns& planes)
{
    for (; x < width; ++x) {
        unsigned char* r = planes.red[x] + top;
        unsigned char* g = planes.green[x] + top;
        unsigned char* b = planes.blue[x] + top;
        for (long row = 0; row < count; ++row) {
            const unsigned char* pixel = rows[row] + kPixelBytes * x;
            r[row] = pixel[0];
            g[row] = pixel[1];
            b[row] = pixel[2];
        }
    }
}

void gatherPixelsFrom(long x, unsigned char* const* rows, long count, long top, long width,
                      const ConstColourColumns& planes)
{
    for (; x < width; ++x) {
        const unsigned char* r = planes.red[x] + top;
        const unsigned char* g = planes.green[x] + top;
        const unsigned char* b = planes.blue[x] + top;
        for (long row = 0; row < count; ++row) {
            unsigned char* pixel = rows[row] + kPixelBytes * x;
            pixel[0] = r[row];
            pixel[1] = g[row];
            pixel[2] = b[row];
            pixel[3] = 0;
        }
    }
}

void scatterPixels(unsigned char* const* rows, long count, long top, long width,
                   const ColourColumns& planes)
{
    scatterPixelsFrom(0, rows, count, top, width, planes);
}

void gatherPixels(unsigned char* const* rows, long count, long top, long width,
                  const ConstColourColumns& planes)
{
    gatherPixelsFrom(0, rows, count, top, width, planes);
}

} // namespace simd::scalar

#define VISTARO_SIMD_NS scalar
#include "imaging/simd/ColourLoops.h"
