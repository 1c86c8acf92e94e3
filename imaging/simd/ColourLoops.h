// The colour loops of the table, written once for the vectoriser and
// compiled once per instruction set: ScalarKernels.cpp and Avx2Kernels.cpp
// include this file inside their own namespace (VISTARO_SIMD_NS). IEEE single
// precision gives the same results at any vector width.
//
// Nothing here may have external linkage outside that namespace: a template
// or inline function of another namespace instantiated here would be built
// with this file's instruction set and could be picked by the linker for
// every other caller. Hence no std:: templates below.
#if !defined(VISTARO_SIMD_NS)
#error "include from a kernel file that names its namespace"
#endif

#include "imaging/BitmapSample.h"
#include "imaging/simd/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace simd::VISTARO_SIMD_NS {
namespace {

    long clampLong(long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); }

    // An array of n values from the heap, freed at the end of the scope;
    // null when memory is short.
    template <typename T>
    struct Scratch {
        explicit Scratch(size_t n)
            : data(new (std::nothrow) T[n])
        {
        }
        ~Scratch() { delete[] data; }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        T* data;
    };

    // Dark pixels lose their colour (the mean stays, so before still holds),
    // then the three samples are rescaled by after / before. Each step only
    // reads its own pixel, so both run in one pass with one ratio per pixel.
    // When beforeIsMean, pb holds each pixel's own mean and is used as it.
    template <bool beforeIsMean>
    [[gnu::always_inline]] inline void rescaleColumn(unsigned char* __restrict r,
                                                     unsigned char* __restrict b,
                                                     unsigned char* __restrict g,
                                                     const unsigned char* __restrict pb,
                                                     const unsigned char* __restrict pa, long h)
    {
        for (long y = 0; y < h; ++y) {
            const unsigned char rr = r[y], bb = b[y], gg = g[y], before_ = pb[y], after_ = pa[y];
            const unsigned char m = beforeIsMean ? before_ : bitmap_sample::mean(rr, bb, gg);
            const unsigned keep = 0u - unsigned(m >= bitmap_sample::kDarkMean);
            r[y] = bitmap_sample::rescale(bitmap_sample::pick(rr, m, keep), before_, after_);
            b[y] = bitmap_sample::rescale(bitmap_sample::pick(bb, m, keep), before_, after_);
            g[y] = bitmap_sample::rescale(bitmap_sample::pick(gg, m, keep), before_, after_);
        }
    }

    // floor(s / d) for every s up to 255 d as (s * m) >> k in 32-bit
    // arithmetic, for the areas of small boxes. Exact when s * e < 2^k for
    // e = m d - 2^k (the rounding of m then never reaches the next integer);
    // find() checks every s anyway, and without a fitting pair the caller
    // takes the plain path.
    struct BoxDivider {
        bool find(uint32_t d)
        {
            const uint64_t largest = 255ull * d;
            for (int shift = 31; shift > 0; --shift) {
                const uint64_t m = ((1ull << shift) + d - 1) / d;
                if (m * largest >= (1ull << 32)) continue;
                if ((m * d - (1ull << shift)) * largest >= (1ull << shift)) continue;
                multiplier = static_cast<uint32_t>(m);
                this->shift = shift;
                for (uint32_t v = 0; v <= largest; ++v)
                    if ((*this)(v) != v / d) return false;
                return true;
            }
            return false;
        }
        uint32_t operator()(uint32_t s) const { return (s * multiplier) >> shift; }
        uint32_t multiplier = 1;
        int shift = 0;
    };

} // namespace

void rescaleColours(const ColourColumns& planes, const unsigned char* const* before,
                    const unsigned char* const* after, long w, long h)
{
    for (long x = 0; x < w; ++x)
        rescaleColumn<false>(planes.red[x], planes.blue[x], planes.green[x], before[x], after[x], h);
}

// The same integers as intensity plane, box blur of it and SetIntensity,
// without the three full-size planes in between. Column x is rescaled once
// the intensity and column sums of the columns up to x + radius exist; those
// are made from colour columns not yet rescaled. The intensity and column
// sums live in a ring of 2 radius + 1 columns.
bool smoothColours(const ColourColumns& planes, long w, long h, long r)
{
    const long n = 2 * r + 1;
    const long slots = n < w ? n : w;
    BoxDivider divide;
    if (!divide.find(static_cast<uint32_t>(n * n))) return false;
    const size_t rows = static_cast<size_t>(h);
    Scratch<unsigned char> intensity(slots * rows);
    Scratch<uint16_t> columnSums(slots * rows);
    Scratch<uint16_t> padded(rows + 2 * r);
    Scratch<uint16_t> sum(rows);
    Scratch<unsigned char> blurred(rows);
    if (!intensity.data || !columnSums.data || !padded.data || !sum.data || !blurred.data)
        return false;

    auto slot = [&](long c) { return static_cast<size_t>(c % slots) * rows; };
    auto clampColumn = [&](long c) { return clampLong(c, 0, w - 1); };
    long highest = -1; // the last column whose intensity and sums exist
    auto ensureColumn = [&](long c) {
        while (highest < c) {
            const long k = ++highest;
            const unsigned char* __restrict pr = planes.red[k];
            const unsigned char* __restrict pb = planes.blue[k];
            const unsigned char* __restrict pg = planes.green[k];
            unsigned char* __restrict in = intensity.data + slot(k);
            for (long y = 0; y < h; ++y)
                in[y] = bitmap_sample::mean(pr[y], pb[y], pg[y]);
            // Rows clamped into the plane: edge replication.
            uint16_t* __restrict pad = padded.data;
            for (long i = 0; i < r; ++i)
                pad[i] = in[0];
            for (long y = 0; y < h; ++y)
                pad[r + y] = in[y];
            for (long i = 0; i < r; ++i)
                pad[r + h + i] = in[h - 1];
            uint16_t* __restrict out = columnSums.data + slot(k);
            for (long y = 0; y < h; ++y)
                out[y] = pad[y];
            for (long d = 1; d < n; ++d) {
                const uint16_t* __restrict shifted = pad + d;
                for (long y = 0; y < h; ++y)
                    out[y] = uint16_t(out[y] + shifted[y]);
            }
        }
    };
    uint16_t* __restrict total = sum.data;
    auto addColumn = [&](long c, int sign) {
        const uint16_t* __restrict v = columnSums.data + slot(c);
        if (sign > 0)
            for (long y = 0; y < h; ++y)
                total[y] = uint16_t(total[y] + v[y]);
        else
            for (long y = 0; y < h; ++y)
                total[y] = uint16_t(total[y] - v[y]);
    };

    for (long y = 0; y < h; ++y)
        total[y] = 0;
    for (long k = -r; k <= r; ++k) {
        const long c = clampColumn(k);
        ensureColumn(c);
        addColumn(c, +1);
    }
    unsigned char* __restrict after = blurred.data;
    for (long x = 0;; ++x) {
        for (long y = 0; y < h; ++y)
            after[y] = static_cast<unsigned char>(divide(total[y]));
        // The ring holds this column's intensity: the pixels' own means.
        rescaleColumn<true>(planes.red[x], planes.blue[x], planes.green[x], intensity.data + slot(x),
                            after, h);
        if (x == w - 1) break;
        // Drop clamp(x - r) before its slot can be reused by the incoming one.
        addColumn(clampColumn(x - r), -1);
        const long incoming = clampColumn(x + r + 1);
        ensureColumn(incoming);
        addColumn(incoming, +1);
    }
    return true;
}

} // namespace simd::VISTARO_SIMD_NS
