// Every version of every kernel that this processor runs gives the plain
// version's bytes, on seeded noise over widths and heights around the
// vector sizes (1, 15, 16, 17, 31, 33, ...).
#include "imaging/simd/Kernels.h"
#include "imaging/simd/RowWindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Both sides of 16 and 32 are here, so kernels that work in blocks also meet leftovers, and sides
// too short for one block.
const long kSides[] = { 1, 2, 15, 16, 17, 31, 32, 33, 47, 64 };

// Copies the pointers only; the kernel sets themselves stay where kernelSets keeps them.
std::vector<const simd::Kernels*> sets()
{
    int count = 0;
    const simd::Kernels* const* all = simd::kernelSets(&count);
    return std::vector<const simd::Kernels*>(all, all + count);
}

// The reference is to the kernel set, not to an element of the temporary vector, so it stays valid
// after the vector is gone. It relies on the plain set being first, which the first test checks.
const simd::Kernels& plain() { return *sets().front(); }

// A column-major plane of w x h samples as the kernels see it.
struct Plane {
    Plane(long w, long h)
        : width(w)
        , height(h)
        , samples(static_cast<size_t>(w * h))
    {
        // Must come after samples has its size, since the column pointers point into it.
        point();
    }
    // A copy points into its own samples.
    Plane(const Plane& other)
        : width(other.width)
        , height(other.height)
        , samples(other.samples)
    {
        point();
    }
    // The default assignment would copy the column pointers too, leaving them aimed at the other
    // plane's samples.
    Plane& operator=(const Plane&) = delete;
    void point()
    {
        columns.resize(static_cast<size_t>(width));
        // Column x starts at x * height, with no gap between columns: in a plane 17 high, column 2
        // starts at sample 34. A write past the bottom of one column therefore lands at the top of
        // the next, where a comparison of the samples can see it.
        for (long x = 0; x < width; ++x)
            columns[x] = samples.data() + x * height;
    }
    long width, height;
    std::vector<unsigned char> samples;
    std::vector<unsigned char*> columns;
    const unsigned char* const* constColumns() const { return columns.data(); }
};

// Noise with plenty of the values the rules treat apart: 0 and dark means.
void noise(std::vector<unsigned char>& bytes, std::mt19937& random)
{
    for (unsigned char& b : bytes) {
        const unsigned r = random();
        // Bits 8 to 10 make the choice and the low bits give the value, so the two do not depend
        // on each other. About one byte in eight is held to 0..15: 0x0F3 becomes 3, while 0x1F3
        // stays 0xF3.
        b = static_cast<unsigned char>((r >> 8) % 8 == 0 ? (r & 15) : (r & 255));
    }
}

struct ColourPicture {
    ColourPicture(long w, long h)
        : red(w, h)
        , blue(w, h)
        , green(w, h)
    {
    }
    void fill(std::mt19937& random)
    {
        noise(red.samples, random);
        noise(blue.samples, random);
        noise(green.samples, random);
    }
    // The pointers lead into this picture's own planes, so they are good only while it lives. The
    // order is red, blue, green.
    simd::ColourColumns columns() { return { red.columns.data(), blue.columns.data(), green.columns.data() }; }
    simd::ConstColourColumns constColumns() const
    {
        return { red.constColumns(), blue.constColumns(), green.constColumns() };
    }
    bool operator==(const ColourPicture& o) const
    {
        // Compares whole planes, so a stray write outside the area a kernel was given counts as a
        // difference.
        return red.samples == o.red.samples && blue.samples == o.blue.samples && green.samples == o.green.samples;
    }
    Plane red, blue, green;
};

// Names the kernel set and the size in a failure message. Some tests pass a row count or a source
// height in place of a plane's side.
std::string where(const simd::Kernels& set, long w, long h)
{
    return std::string(set.name) + " at " + std::to_string(w) + " x " + std::to_string(h);
}

} // namespace

TEST(SimdKernels, plain_version_first_and_best_last)
{
    const auto all = sets();
    ASSERT_FALSE(all.empty());
    EXPECT_STREQ(all.front()->name, "scalar");
    // Compares addresses: the set chosen for general use must be the very last entry, not just an
    // equal one.
    EXPECT_EQ(all.back(), &simd::kernels());
}

// Row maps as the resample makes them (enlarging and reducing), plus
// non-decreasing random maps with runs and jumps.
TEST(SimdKernels, gather_rows_matches_plain)
{
    // A fixed seed makes mt19937 give the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937 random(1);
    for (const simd::Kernels* set : sets())
        for (long sourceHeight : kSides)
            for (long h : { 1L, 15L, 16L, 17L, 31L, 33L, 48L, 100L })
                for (int map = 0; map < 2; ++map) {
                    std::vector<uint32_t> rows(static_cast<size_t>(h));
                    uint32_t at = 0;
                    for (long y = 0; y < h; ++y) {
                        if (map == 0) {
                            // Since y is below h, the result stays below sourceHeight. From 2 rows
                            // to 100, the first 50 entries are 0 and the rest 1; from 47 to 16,
                            // the entries go up by 2 or 3.
                            rows[y] = static_cast<uint32_t>(y * sourceHeight / h);
                        } else {
                            // Three times in four the row repeats, which makes the runs; otherwise
                            // it moves on by 0 to 19.
                            at += random() % 4 == 0 ? random() % 20 : 0;
                            // Once at has passed the end it never comes back, so the remaining
                            // entries all name the last row and the map stays non-decreasing.
                            rows[y] = at < sourceHeight ? at : static_cast<uint32_t>(sourceHeight - 1);
                        }
                    }
                    std::vector<unsigned char> src(static_cast<size_t>(sourceHeight));
                    noise(src, random);
                    simd::RowWindowPlan plan;
                    // Only sets that ask for windows get a plan, made from the same map they are
                    // about to gather with. The plain version is given empty windows and works
                    // from the map alone.
                    if (set->usesRowWindows) plan.plan(rows.data(), h, sourceHeight);
                    std::vector<unsigned char> want(static_cast<size_t>(h)), got(want.size());
                    plain().gatherRows(want.data(), src.data(), rows.data(), h, simd::RowWindows {});
                    set->gatherRows(got.data(), src.data(), rows.data(), h, plan.windows());
                    ASSERT_EQ(got, want) << where(*set, sourceHeight, h) << " map " << map;
                }
}

// Batches of rows into the middle of taller planes: nothing above, below or
// beside the batch may change.
TEST(SimdKernels, scatter_pixels_matches_plain)
{
    std::mt19937 random(2);
    const long top = 3;
    for (const simd::Kernels* set : sets())
        for (long width : kSides)
            for (long count : { 1L, 15L, 16L, 17L, 31L, 32L, 33L, 48L, 64L }) {
                // Leaves 3 rows above the batch and 2 below it to show stray writes.
                const long height = top + count + 2;
                std::vector<std::vector<unsigned char>> pixelRows(static_cast<size_t>(count));
                std::vector<unsigned char*> rows;
                for (auto& row : pixelRows) {
                    row.resize(static_cast<size_t>(4 * width));
                    noise(row, random);
                    // The stored pointers stay valid because pixelRows got its full length at the
                    // start and each row is resized before its address is taken.
                    rows.push_back(row.data());
                }
                // The extra column on the right must keep its noise.
                ColourPicture want(width + 1, height);
                want.fill(random);
                // Copied before either kernel runs, so samples that neither should touch are equal
                // from the start. Plane's copy constructor gives the copy its own columns;
                // otherwise both kernels would write to the same picture.
                ColourPicture got = want;
                plain().scatterPixels(rows.data(), count, top, width, want.columns());
                set->scatterPixels(rows.data(), count, top, width, got.columns());
                ASSERT_TRUE(got == want) << where(*set, width, count);
            }
}

// The pad byte becomes 0, and nothing past a row's width is written.
TEST(SimdKernels, gather_pixels_matches_plain)
{
    std::mt19937 random(3);
    const long top = 5;
    for (const simd::Kernels* set : sets())
        for (long width : kSides)
            for (long count : { 1L, 15L, 16L, 17L, 31L, 32L, 33L, 48L, 64L }) {
                ColourPicture picture(width, top + count + 1);
                picture.fill(random);
                // Each row has 8 spare bytes after its 4 * width, filled with noise so that a
                // write past the width changes them.
                std::vector<unsigned char> want(static_cast<size_t>(count * (4 * width + 8)));
                noise(want, random);
                // Both buffers start with the same noise, so a byte that only one version writes
                // is likely to show up.
                std::vector<unsigned char> got = want;
                std::vector<unsigned char*> wantRows, gotRows;
                for (long r = 0; r < count; ++r) {
                    wantRows.push_back(want.data() + r * (4 * width + 8));
                    gotRows.push_back(got.data() + r * (4 * width + 8));
                }
                plain().gatherPixels(wantRows.data(), count, top, width, picture.constColumns());
                set->gatherPixels(gotRows.data(), count, top, width, picture.constColumns());
                ASSERT_EQ(got, want) << where(*set, width, count);
            }
}

// Rows of the scaler's 4:2:2 format: every byte the same, padding untouched.
TEST(SimdKernels, pack_vyuy_matches_plain)
{
    std::mt19937 random(6);
    for (const simd::Kernels* set : sets())
        for (long width : kSides)
            for (long height : { 1L, 15L, 16L, 17L, 63L, 64L, 65L, 130L }) {
                ColourPicture picture(width, height);
                picture.fill(random);
                // A row uses 2 bytes a pixel, for odd widths too, and 6 more are padding: width 15
                // uses 30 of 36 bytes.
                const long rowBytes = 2 * width + 6;
                std::vector<unsigned char> want(static_cast<size_t>(rowBytes * height));
                noise(want, random);
                std::vector<unsigned char> got = want;
                plain().packVYUY(picture.constColumns(), width, height, want.data(), rowBytes);
                set->packVYUY(picture.constColumns(), width, height, got.data(), rowBytes);
                ASSERT_EQ(got, want) << where(*set, width, height);
            }
}

// Intensities with zeros (no ratio) and rises and falls of every size.
TEST(SimdKernels, rescale_colours_matches_plain)
{
    std::mt19937 random(4);
    for (const simd::Kernels* set : sets())
        for (long w : kSides)
            for (long h : kSides) {
                ColourPicture want(w, h);
                want.fill(random);
                ColourPicture got = want;
                // The two intensity planes are filled independently, so the change at a sample can
                // go either way, and noise puts zeros in both.
                Plane before(w, h), after(w, h);
                noise(before.samples, random);
                noise(after.samples, random);
                // The kernel changes the colours in place, which is why each version gets its own
                // copy of the picture.
                plain().rescaleColours(want.columns(), before.constColumns(), after.constColumns(), w, h);
                set->rescaleColours(got.columns(), before.constColumns(), after.constColumns(), w, h);
                ASSERT_TRUE(got == want) << where(*set, w, h);
            }
}

// Every radius the fused path takes, including boxes wider than the picture.
TEST(SimdKernels, smooth_colours_matches_plain)
{
    std::mt19937 random(5);
    for (const simd::Kernels* set : sets())
        for (long w : kSides)
            for (long h : kSides)
                for (long radius = 0; radius <= simd::kMaxFusedRadius; ++radius) {
                    ColourPicture want(w, h);
                    want.fill(random);
                    ColourPicture got = want;
                    const bool wantDone = plain().smoothColours(want.columns(), w, h, radius);
                    const bool gotDone = set->smoothColours(got.columns(), w, h, radius);
                    // The return value must agree as well. The pictures are compared whatever it
                    // is, so if both versions return false they must still leave the same samples
                    // behind.
                    ASSERT_EQ(gotDone, wantDone) << where(*set, w, h) << " radius " << radius;
                    ASSERT_TRUE(got == want) << where(*set, w, h) << " radius " << radius;
                }
}
