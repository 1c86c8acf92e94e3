// The plain versions of every kernel: always built, the reference the others
// are tested against, and the only ones on processors other than x86-64.
#include "imaging/simd/KernelSets.h"

namespace simd::scalar {

namespace {
    constexpr int kPixelBytes = 4;
}

// Needs no windows: the row map alone gives each source row, so the last argument is ignored.
void gatherRows(unsigned char* dst, const unsigned char* src, const uint32_t* rows, long h,
                const RowWindows&)
{
    for (long y = 0; y < h; ++y)
        dst[y] = src[rows[y]];
}

// Columns are the outer loop because a plane's column is contiguous, while the pixel rows are
// separate blocks reached through their pointers. Starting at x = width does nothing, so a wider
// version can call this even when it has no tail left.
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

// The same walk in the other direction; top shifts the plane rows only, so rows[0] receives plane
// row top.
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

// Compiles the shared colour loops into this namespace, which gives the table its plain
// rescaleColours and smoothColours.
#define VISTARO_SIMD_NS scalar
#include "imaging/simd/ColourLoops.h"

namespace simd::scalar {

namespace {

    // The weights add up to 65536, so white gives exactly 255 and no clamp is needed; the 32768
    // rounds to nearest.
    inline int luma(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }
    inline int blueDiff(int r, int g, int b)
    {
        // The negative weights add up to -32768, so the lowest result is -127 + 128 = 1 and only
        // the upper end needs a clamp. Pure blue gives 8388608 >> 16 = 128, plus 128 is 256, which
        // is held to 255.
        const int v = ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128;
        return v > 255 ? 255 : v;
    }
    inline int redDiff(int r, int g, int b)
    {
        // Balanced in the same way, with pure red as the case that reaches 256.
        const int v = ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128;
        return v > 255 ? 255 : v;
    }

} // namespace

// x0 must be even because a pixel pair shares one chroma sample of each kind: an odd start would
// pair the wrong columns and swap V with U in the output. An empty range of rows or columns writes
// nothing.
void packVYUYBlock(const ConstColourColumns& planes, long x0, long x1, long top, long bottom, unsigned char* out,
                   long rowBytes)
{
    long x = x0;
    for (; x + 1 < x1; x += 2) {
        const unsigned char *r0 = planes.red[x], *g0 = planes.green[x], *b0 = planes.blue[x];
        const unsigned char *r1 = planes.red[x + 1], *g1 = planes.green[x + 1], *b1 = planes.blue[x + 1];
        // Two bytes per pixel, so the pair at columns 6 and 7 starts at byte 12 of its row.
        unsigned char* d = out + top * rowBytes + 2 * x;
        for (long y = top; y < bottom; ++y, d += rowBytes) {
            // Each pixel's chroma is rounded and clamped before the average, and the + 1 rounds
            // halves up: 100 and 101 give 101. Averaging the colours first would give other bytes
            // than the SSE2 version.
            d[0] = static_cast<unsigned char>((redDiff(r0[y], g0[y], b0[y]) + redDiff(r1[y], g1[y], b1[y]) + 1) >> 1);
            d[1] = static_cast<unsigned char>(luma(r0[y], g0[y], b0[y]));
            d[2] = static_cast<unsigned char>((blueDiff(r0[y], g0[y], b0[y]) + blueDiff(r1[y], g1[y], b1[y]) + 1) >> 1);
            d[3] = static_cast<unsigned char>(luma(r1[y], g1[y], b1[y]));
        }
    }
    if (x < x1) { // a lone last pixel keeps V and Y only
        const unsigned char *r = planes.red[x], *g = planes.green[x], *b = planes.blue[x];
        unsigned char* d = out + top * rowBytes + 2 * x;
        for (long y = top; y < bottom; ++y, d += rowBytes) {
            d[0] = static_cast<unsigned char>(redDiff(r[y], g[y], b[y]));
            d[1] = static_cast<unsigned char>(luma(r[y], g[y], b[y]));
        }
    }
}

void packVYUY(const ConstColourColumns& planes, long w, long h, unsigned char* out, long rowBytes)
{
    // Strips of rows: each column's lines serve every row of the strip
    // before the next strip needs them.
    constexpr long kStrip = 64;
    // The last strip is cut at h: 100 rows run as 0 to 63 and 64 to 99.
    for (long top = 0; top < h; top += kStrip)
        packVYUYBlock(planes, 0, w, top, top + kStrip < h ? top + kStrip : h, out, rowBytes);
}

} // namespace simd::scalar
