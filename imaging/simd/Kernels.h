// The imaging library's innermost loops in versions for particular
// instruction sets, behind one table of function pointers chosen once, on
// first use, for the processor at hand.
//
// Every kernel has a plain C++ version that is always built and is the only
// one on processors other than x86-64. The other versions give the very same
// bytes for every input (tests/imaging/SimdKernelsTest.cpp compares each
// version the processor can run with the plain one), so which table runs
// never shows in a picture. Intrinsics and instruction-set options live only
// in this folder.
//
// Planes travel as arrays of column pointers, Bitmap's storage: column x
// holds the samples of rows 0 .. height - 1. The tables are immutable and
// shared by every thread.
#pragma once

#include <cstdint>

namespace simd {

// The three colour planes of a True Color picture, in Image's order.
struct ColourColumns {
    unsigned char* const* red;
    unsigned char* const* blue;
    unsigned char* const* green;
};

struct ConstColourColumns {
    const unsigned char* const* red;
    const unsigned char* const* blue;
    const unsigned char* const* green;
};

// A resample's row map cut into blocks of 16 rows whose sources lie within
// one 16-byte window of the column (see simd/RowWindows.h).
struct RowWindows {
    long blocks = 0; // the first 16 * blocks rows are covered
    const int32_t* start = nullptr; // per block: first source row; -1: none
    const uint8_t* index = nullptr; // per block: 16 offsets into the window
};

struct Kernels {
    const char* name; // "scalar", "sse2", "ssse3", "avx2"
    // Whether gatherRows gains from planned windows (else pass none).
    bool usesRowWindows;

    // The resample's row gather: dst[y] = src[rows[y]] for y < h.
    void (*gatherRows)(unsigned char* dst, const unsigned char* src, const uint32_t* rows,
                       long h, const RowWindows& windows);
    // count rows of 4-byte pixels (red, green, blue, pad) into rows top ..
    // top + count - 1 of the colour planes' first width columns.
    void (*scatterPixels)(unsigned char* const* rows, long count, long top, long width,
                          const ColourColumns& planes);
    // The reverse; the pad byte is written as 0.
    void (*gatherPixels)(unsigned char* const* rows, long count, long top, long width,
                         const ConstColourColumns& planes);
    // A True Color SetIntensity over w x h: dark pixels lose their colour,
    // then every sample is rescaled by after / before.
    void (*rescaleColours)(const ColourColumns& planes, const unsigned char* const* before,
                           const unsigned char* const* after, long w, long h);
    // A whole w x h True Color picture smoothed through its intensity with a
    // box of 2 radius + 1 (radius at most kMaxFusedRadius). False, with
    // nothing changed, when the scratch memory cannot be had.
    bool (*smoothColours)(const ColourColumns& planes, long w, long h, long radius);
    // A w x h True Color picture into the video scaler's packed 4:2:2
    // rows, rowBytes apart: full-range (JFIF) Y, Cb, Cr per pixel in 16-bit
    // fixed point, Cb and Cr held to 255, each pixel pair as V Y0 U Y1 with
    // the pair's chroma averaged (rounded up); the last pixel of an odd row
    // as V Y.
    void (*packVYUY)(const ConstColourColumns& planes, long w, long h, unsigned char* out, long rowBytes);
};

// 15 x 15 sums of samples fit 16 bits.
constexpr long kMaxFusedRadius = 7;

// The best table this processor runs.
const Kernels& kernels();

// Every table this processor runs, the plain one first; *count receives
// their number. For tests and benchmarks.
const Kernels* const* kernelSets(int* count);

} // namespace simd
