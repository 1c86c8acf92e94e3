// The neighbourhood filters: box blur and high-pass over (2r + 1)^2 samples
// with edge replication.
//
// Both are exact integer sums, so they are computed separably with running
// sums (a vertical sum per column, then a running horizontal sum of those
// column sums) instead of (2r + 1)^2 clamped reads per sample; the integers
// are the same. The blur's division by the area is a multiply and shift that
// is exact for every sum that can occur.
#include "imaging/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// floor(s / d) as (s * m) >> shift, exact for all s < 2^27 (the largest sum is
// 511 * 511 * 255 < 2^27): with shift = 27 + ceil(log2 d) and m = ceil(2^shift
// / d), the error term s * (m d - 2^shift) / (d 2^shift) stays below 1 / d.
struct ExactDivider {
    explicit ExactDivider(uint32_t d)
    {
        int log2d = 0;
        while ((1ull << log2d) < d)
            ++log2d;
        shift = 27 + log2d;
        multiplier = static_cast<uint32_t>(((1ull << shift) + d - 1) / d);
    }
    uint32_t operator()(uint32_t s) const
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(s) * multiplier) >> shift);
    }
    uint32_t multiplier;
    int shift;
};

} // namespace

int Bitmap::Smooth(unsigned char radius, Bmp_Error_Code* err)
{
    return Smooth(radius, 0, 0, width - 1, height - 1, err);
}

int Bitmap::Smooth(unsigned char radius, long left, long top, long right, long bottom,
                   Bmp_Error_Code* err)
{
    return Neighbourhood(Response::Blur, radius, left, top, right, bottom, err);
}

int Bitmap::Sharpen(unsigned char radius, Bmp_Error_Code* err)
{
    return Sharpen(radius, 0, 0, width - 1, height - 1, err);
}

int Bitmap::Sharpen(unsigned char radius, long left, long top, long right, long bottom,
                    Bmp_Error_Code* err)
{
    return Neighbourhood(Response::HighPass, radius, left, top, right, bottom, err);
}

namespace {

// Rows are filtered in bands of at most this many, which bounds the scratch
// memory (about (2r + 2) x band x 4 bytes) whatever the plane's height.
constexpr long kBandRows = 2048;

// Scratch buffers of one band, allocated without throwing.
struct Scratch {
    bool allocate(long slots, long bandRows, long r)
    {
        const size_t rows = static_cast<size_t>(bandRows);
        ring.reset(new (std::nothrow) uint32_t[static_cast<size_t>(slots) * rows]);
        sum.reset(new (std::nothrow) uint32_t[rows]);
        padded.reset(new (std::nothrow) uint32_t[rows + 2 * static_cast<size_t>(r)]);
        return ring && sum && padded;
    }
    std::unique_ptr<uint32_t[]> ring, sum, padded;
};

} // namespace

int Bitmap::Neighbourhood(Response response, unsigned char radius, long left, long top,
                          long right, long bottom, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    FixFilterRectangle(&left, &top, &right, &bottom);
    const long r = radius;
    const long n = 2 * r + 1;
    const uint32_t area = static_cast<uint32_t>(n * n);

    // The new storage starts as a copy, so samples outside the rectangle keep
    // their values.
    unsigned char** result = NewStorage();
    if (result == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (samples > 0) std::memcpy(result[0], pixels[0], samples);
    if (samples == 0 || left > right || top > bottom) {
        Install(result);
        return 0;
    }

    // Column sums of the current plane for the rows of a band, kept in a ring
    // indexed by column mod slots: the window of real columns clamp(x - r) ..
    // clamp(x + r) never holds more than min(n, width) distinct columns.
    const long slots = std::min(n, width);
    const long bandRows = std::min(bottom - top + 1, kBandRows);
    Scratch scratch;
    if (!scratch.allocate(slots, bandRows, r)) {
        FreeStorage(result);
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    const ExactDivider divide(area);
    for (long bandTop = top; bandTop <= bottom; bandTop += kBandRows) {
        const long rows = std::min(bottom - bandTop + 1, kBandRows);
        uint32_t* const ring = scratch.ring.get();
        uint32_t* const sum = scratch.sum.get();
        uint32_t* const pad = scratch.padded.get();
        auto columnSum = [&](long c) { return ring + static_cast<size_t>(c % slots) * rows; };
        const long total = rows + 2 * r;
        // Rows bandTop - r + i inside the plane are those with i in [inside, outside).
        const long inside = std::clamp(r - bandTop, 0L, total);
        const long outside = std::clamp(height - bandTop + r, inside, total);
        auto computeColumn = [&](long c) {
            // pad[i] = sample at row clamp(bandTop - r + i) of column c.
            const unsigned char* col = pixels[c];
            for (long i = 0; i < inside; ++i)
                pad[i] = col[0];
            for (long i = inside; i < outside; ++i)
                pad[i] = col[bandTop - r + i];
            for (long i = outside; i < total; ++i)
                pad[i] = col[height - 1];
            uint32_t* out = columnSum(c);
            if (n <= 15) {
                // Small windows: n shifted adds, which vectorise.
                for (long i = 0; i < rows; ++i)
                    out[i] = pad[i];
                for (long k = 1; k < n; ++k) {
                    const uint32_t* shifted = pad + k;
                    for (long i = 0; i < rows; ++i)
                        out[i] += shifted[i];
                }
                return;
            }
            uint32_t s = 0;
            for (long i = 0; i < n; ++i)
                s += pad[i];
            for (long i = 0; i < rows; ++i) {
                out[i] = s;
                if (i + 1 < rows) s += pad[i + n] - pad[i];
            }
        };
        auto clampColumn = [&](long c) { return std::clamp(c, 0L, width - 1); };
        auto addColumn = [&](long c) {
            const uint32_t* v = columnSum(c);
            for (long i = 0; i < rows; ++i)
                sum[i] += v[i];
        };
        auto subtractColumn = [&](long c) {
            const uint32_t* v = columnSum(c);
            for (long i = 0; i < rows; ++i)
                sum[i] -= v[i];
        };

        long highest = clampColumn(left - r) - 1; // the last column summed so far
        auto ensureColumn = [&](long c) {
            while (highest < c)
                computeColumn(++highest);
        };
        std::fill(sum, sum + rows, 0u);
        for (long k = left - r; k <= left + r; ++k) {
            const long c = clampColumn(k);
            ensureColumn(c);
            addColumn(c);
        }

        for (long x = left;; ++x) {
            unsigned char* out = result[x] + bandTop;
            if (response == Response::Blur) {
                for (long i = 0; i < rows; ++i)
                    out[i] = static_cast<unsigned char>(divide(sum[i]));
            } else {
                const unsigned char* centre = pixels[x] + bandTop;
                for (long i = 0; i < rows; ++i) {
                    const int32_t v = static_cast<int32_t>(area * centre[i]) - static_cast<int32_t>(sum[i]);
                    out[i] = static_cast<unsigned char>(std::clamp(v, 0, 255));
                }
            }
            if (x == right) break;
            // Slide the window one column: drop clamp(x - r) before its slot
            // can be reused for the column coming in.
            subtractColumn(clampColumn(x - r));
            const long incoming = clampColumn(x + r + 1);
            ensureColumn(incoming);
            addColumn(incoming);
        }
    }
    Install(result);
    return 0;
}
