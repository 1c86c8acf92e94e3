// The whole-plane filters of the grey plane. The neighbourhood filters are
// checked against a plain transcription of their rule (every sample summed
// through the clamping pixelAt) on random planes of many sizes and radii.
#include "imaging/Bitmap.h"
#include "tests/imaging/PlaneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Selects both the formula in reference() and the method called by run(): Blur goes to Smooth,
// HighPass to Sharpen.
enum class Kind { Blur,
                  HighPass };

// The rule as written: clamp the rectangle, then sum (2r + 1)^2 clamped reads
// of the unfiltered plane for each sample inside it.
Rows reference(const Bitmap& p, Kind kind, int radius, long l, long t, long r, long b)
{
    // Starts as a copy of the plane, so samples outside the rectangle are already expected to stay
    // as they are. Results go only into this copy; p keeps its unfiltered samples for every later
    // sum.
    Rows out = rowsOf(p);
    // The corners are by-value parameters, so clamping them here leaves the caller's rectangle
    // alone. If left still exceeds right, or top exceeds bottom, the loops do not run and the
    // plain copy is returned.
    p.FixFilterRectangle(&l, &t, &r, &b);
    const long n = 2 * radius + 1;
    // At radius 255 the area is 511 * 511 = 261,121, and a white neighbourhood sums to 66,585,855,
    // which still fits a 32-bit unsigned.
    const unsigned area = static_cast<unsigned>(n * n);
    for (long x = l; x <= r; ++x)
        for (long y = t; y <= b; ++y) {
            unsigned sum = 0;
            for (long dx = -radius; dx <= radius; ++dx)
                for (long dy = -radius; dy <= radius; ++dy)
                    sum += p.pixelAt(x + dx, y + dy);
            if (kind == Kind::Blur) {
                out[y][x] = static_cast<int>(sum / area);
            } else {
                // The difference has to be signed, because a dark sample among bright ones goes
                // below zero. With radius 1 and a single 255 on black, the dot gives 9 * 255 - 255
                // = 2040, clamped to 255, and each neighbour gives 0 - 255, clamped to 0.
                long v = static_cast<long>(area) * p.pixelAt(x, y) - static_cast<long>(sum);
                out[y][x] = static_cast<int>(std::clamp(v, 0L, 255L));
            }
        }
    return out;
}

// Filters p in place and passes on the filter's own result, 0 for success. The radius is narrowed
// to unsigned char, so 255 is the largest that arrives unchanged.
int run(Bitmap& p, Kind kind, int radius, long l, long t, long r, long b, Bmp_Error_Code* err)
{
    return kind == Kind::Blur ? p.Smooth(static_cast<unsigned char>(radius), l, t, r, b, err)
                              : p.Sharpen(static_cast<unsigned char>(radius), l, t, r, b, err);
}

TEST(BitmapNeighbourhood, small_planes_by_rule)
{
    struct Case {
        const char* what;
        Kind kind;
        int radius;
        Rows in, want;
    };
    // In the row 90, 0, 0, 0 the single row is read three times and the left column is repeated,
    // so the first sample is (90 + 90 + 0) * 3 / 9 = 60 and the second 90 * 3 / 9 = 30. The lone
    // white sample gives 255 / 9 = 28 after truncation.
    const Case cases[] = {
        { "centre white, radius 1: every neighbourhood holds it once", Kind::Blur, 1, { { 0, 0, 0 }, { 0, 255, 0 }, { 0, 0, 0 } }, { { 28, 28, 28 }, { 28, 28, 28 }, { 28, 28, 28 } } },
        { "left edge counted twice", Kind::Blur, 1, { { 90, 0, 0, 0 } }, { { 60, 30, 0, 0 } } },
        { "radius 0 keeps every sample", Kind::Blur, 0, { { 1, 2, 3 }, { 4, 5, 6 } }, { { 1, 2, 3 }, { 4, 5, 6 } } },
        { "flat plane has no edges", Kind::HighPass, 1, { { 77, 77, 77 }, { 77, 77, 77 } }, { { 0, 0, 0 }, { 0, 0, 0 } } },
        { "white dot stays, neighbours go black", Kind::HighPass, 1, { { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 }, { 0, 0, 255, 0, 0 }, { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } }, { { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 }, { 0, 0, 255, 0, 0 }, { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } } },
        { "white stays white at the largest radius", Kind::Blur, 255, { { 255, 255 }, { 255, 255 } }, { { 255, 255 }, { 255, 255 } } },
        { "radius 0 high-pass is black", Kind::HighPass, 0, { { 9, 200 } }, { { 0, 0 } } },
    };
    for (const Case& c : cases) {
        auto p = planeOf(c.in);
        // Preset to a failure code, so the check below passes only if the filter itself writes
        // Bmp_Success.
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        EXPECT_EQ(run(*p, c.kind, c.radius, 0, 0, p->GetWidth() - 1, p->GetHeight() - 1, &err), 0);
        EXPECT_EQ(err, Bmp_Success);
        EXPECT_EQ(rowsOf(*p), c.want) << c.what;
    }
}

TEST(BitmapNeighbourhood, whole_plane_form_is_full_rectangle)
{
    // Equal size and seed are relied on to give two equal planes. The corners are inclusive, so 0,
    // 0, 8, 6 covers all of 9 x 7. Sharpen then runs on the blurred planes, and any difference
    // between the forms would carry on into the second comparison.
    auto a = randomPlane(9, 7, 3), b = randomPlane(9, 7, 3);
    Bmp_Error_Code err;
    a->Smooth(2, &err);
    b->Smooth(2, 0, 0, 8, 6, &err);
    EXPECT_EQ(rowsOf(*a), rowsOf(*b));
    a->Sharpen(1, &err);
    b->Sharpen(1, 0, 0, 8, 6, &err);
    EXPECT_EQ(rowsOf(*a), rowsOf(*b));
}

// The running-sum implementation must give the integers of the rule for any
// size, radius and rectangle, including radii far beyond the plane.
TEST(BitmapNeighbourhood, matches_rule_on_random_planes)
{
    struct Size {
        long w, h;
    };
    const Size sizes[] = { { 1, 1 }, { 1, 9 }, { 9, 1 }, { 2, 3 }, { 5, 5 }, { 17, 4 }, { 4, 17 }, { 33, 31 }, { 64, 40 } };
    // Radius 255 needs 261,121 reads per sample in the reference, so it runs just on the planes of
    // at most 40 samples, the largest of them 5 x 5. There nearly every read is a repeated edge.
    const int radii[] = { 0, 1, 2, 3, 5, 7, 8, 16, 255 }; // 7 | 8: both column-sum paths
    unsigned seed = 7;
    for (const Size& s : sizes)
        for (int radius : radii)
            for (Kind kind : { Kind::Blur, Kind::HighPass }) {
                // The transcription costs (2r + 1)^2 reads per sample.
                if (radius > 16 && s.w * s.h > 40) continue;
                auto p = randomPlane(s.w, s.h, seed++);
                // Must be computed before run(), which overwrites the plane the reference reads
                // from.
                const Rows want = reference(*p, kind, radius, 0, 0, s.w - 1, s.h - 1);
                Bmp_Error_Code err;
                ASSERT_EQ(run(*p, kind, radius, 0, 0, s.w - 1, s.h - 1, &err), 0);
                ASSERT_EQ(rowsOf(*p), want) << s.w << "x" << s.h << " r" << radius
                                            << (kind == Kind::Blur ? " blur" : " high-pass");
            }
}

TEST(BitmapNeighbourhood, rectangles_match_rule_and_spare_the_rest)
{
    struct Rect {
        long l, t, r, b;
    };
    // On this 20 x 15 plane, { -5, -5, 4, 100 } is clamped to columns 0 to 4 and rows 0 to 14, and
    // { 19, 0, 40, 14 } to the last column alone. The others cover an interior block, single
    // samples, one row and one column. Neighbourhoods still read real samples outside the
    // rectangle; only writes are confined to it.
    const Rect rects[] = { { 2, 3, 10, 8 }, { 0, 0, 0, 0 }, { -5, -5, 4, 100 }, { 19, 0, 40, 14 }, { 7, 7, 7, 7 }, { 5, 2, 19, 2 }, { 3, 0, 3, 14 } };
    unsigned seed = 100;
    for (const Rect& q : rects)
        for (int radius : { 1, 2, 4 })
            for (Kind kind : { Kind::Blur, Kind::HighPass }) {
                auto p = randomPlane(20, 15, seed++);
                const Rows want = reference(*p, kind, radius, q.l, q.t, q.r, q.b);
                Bmp_Error_Code err;
                ASSERT_EQ(run(*p, kind, radius, q.l, q.t, q.r, q.b, &err), 0);
                ASSERT_EQ(rowsOf(*p), want) << q.l << "," << q.t << "," << q.r << "," << q.b
                                            << " r" << radius;
            }
}

// Rows are processed in bands; the seams between bands must not show.
TEST(BitmapNeighbourhood, tall_planes_match_rule_across_bands)
{
    struct Case {
        long w, h, top, bottom;
        int radius;
    };
    // The second and third cases begin below row 0, so the first filtered rows need samples from
    // above the rectangle: with radius 16, row 100 reads rows 84 to 116. Those must be the
    // original values, as must the rows read across a seam, although filtering happens in place.
    const Case cases[] = { { 3, 4500, 0, 4499, 2 }, { 2, 4200, 100, 4150, 16 }, { 4, 2049, 1, 2048, 1 } };
    unsigned seed = 300;
    for (const Case& c : cases)
        for (Kind kind : { Kind::Blur, Kind::HighPass }) {
            auto p = randomPlane(c.w, c.h, seed++);
            const Rows want = reference(*p, kind, c.radius, 0, c.top, c.w - 1, c.bottom);
            Bmp_Error_Code err;
            ASSERT_EQ(run(*p, kind, c.radius, 0, c.top, c.w - 1, c.bottom, &err), 0);
            ASSERT_EQ(rowsOf(*p), want) << c.w << "x" << c.h << " r" << c.radius;
        }
}

TEST(BitmapNeighbourhood, empty_rectangle_or_plane_changes_nothing)
{
    // The rectangles passed below lie inside the plane, so clamping changes nothing and their
    // corners stay crossed. That counts as success with nothing to do, not as an invalid argument,
    // and the code is set to Bmp_Success.
    auto p = randomPlane(6, 5, 11);
    const Rows before = rowsOf(*p);
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    EXPECT_EQ(p->Smooth(2, 4, 0, 2, 4, &err), 0); // left > right
    EXPECT_EQ(p->Sharpen(2, 0, 4, 5, 1, &err), 0); // top > bottom
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(rowsOf(*p), before);
    // Zero width with a height of 7 is a valid plane without samples, so both filters return 0
    // even for a rectangle that reaches outside it.
    Bitmap empty(0, 7, &err);
    EXPECT_EQ(empty.Smooth(3, &err), 0);
    EXPECT_EQ(empty.Sharpen(3, -1, -1, 9, 9, &err), 0);
}

TEST(BitmapFilters, tables_by_rule)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The argument
        // type selects the Scale overload: 0.5f is a factor, while the integer 40 is an offset.
        int (*apply)(Bitmap&, Bmp_Error_Code*);
        Rows in, want;
    };
    // Results are truncated. Stretching 64..128 takes 96 to 32 * 255 / 64 = 127, and a cut of 10
    // takes 50 to 40 * 255 / 235 = 43. Equalizing uses the share of samples up to each value, so
    // 10 becomes 255 * 2 / 4 = 127. Mosaic 2 divides by 4 even where the edge cuts a block: two
    // white samples give 510 / 4 = 127, one gives 63.
    const Case cases[] = {
        { "negative", [](Bitmap& p, Bmp_Error_Code* e) { return p.Negative(e); }, { { 0, 1, 128, 255 } }, { { 255, 254, 127, 0 } } },
        { "scale 0.5", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(0.5f, e); }, { { 255, 3, 0 } }, { { 127, 1, 0 } } },
        { "scale 1.5 clamps", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(1.5f, e); }, { { 170, 171, 10 } }, { { 255, 255, 15 } } },
        { "scale 0", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(0.0f, e); }, { { 255, 9 } }, { { 0, 0 } } },
        { "offset +40", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(40, e); }, { { 230, 215, 216, 0 } }, { { 255, 255, 255, 40 } } },
        { "offset -40", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(-40, e); }, { { 30, 40, 41, 255 } }, { { 0, 0, 1, 215 } } },
        { "huge offset", [](Bitmap& p, Bmp_Error_Code* e) { return p.Scale(2147483647, e); }, { { 0, 255 } }, { { 255, 255 } } },
        { "plain stretch 64..128", [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(e); }, { { 64, 96, 128 } }, { { 0, 127, 255 } } },
        { "plain stretch of a constant plane", [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(e); }, { { 77, 77 } }, { { 77, 77 } } },
        { "cut 10 stretches 10..245", [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(10, e); }, { { 0, 10, 50, 245, 250 } }, { { 0, 0, 43, 255, 255 } } },
        { "cut with nothing inside turns black", [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(100, e); }, { { 0, 99, 156, 255 } }, { { 0, 0, 0, 0 } } },
        { "equalize constant plane", [](Bitmap& p, Bmp_Error_Code* e) { return p.Equalize(e); }, { { 5, 5 }, { 5, 5 } }, { { 255, 255 }, { 255, 255 } } },
        { "equalize two halves", [](Bitmap& p, Bmp_Error_Code* e) { return p.Equalize(e); }, { { 10, 10, 200, 200 } }, { { 127, 127, 255, 255 } } },
        { "flip horizontal", [](Bitmap& p, Bmp_Error_Code* e) { return p.FlipHorizontal(e); }, { { 1, 2, 3 }, { 4, 5, 6 } }, { { 3, 2, 1 }, { 6, 5, 4 } } },
        { "flip vertical", [](Bitmap& p, Bmp_Error_Code* e) { return p.FlipVertical(e); }, { { 1, 2, 3 }, { 4, 5, 6 } }, { { 4, 5, 6 }, { 1, 2, 3 } } },
        { "mosaic 2 on white 3x3: cut blocks darker", [](Bitmap& p, Bmp_Error_Code* e) { return p.Mosaic(2, e); }, { { 255, 255, 255 }, { 255, 255, 255 }, { 255, 255, 255 } }, { { 255, 255, 127 }, { 255, 255, 127 }, { 127, 127, 63 } } },
        { "mosaic 1 is identity", [](Bitmap& p, Bmp_Error_Code* e) { return p.Mosaic(1, e); }, { { 1, 2 }, { 3, 4 } }, { { 1, 2 }, { 3, 4 } } },
    };
    for (const Case& c : cases) {
        auto p = planeOf(c.in);
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        EXPECT_EQ(c.apply(*p, &err), 0) << c.what;
        EXPECT_EQ(err, Bmp_Success) << c.what;
        EXPECT_EQ(rowsOf(*p), c.want) << c.what;
    }
}

TEST(BitmapFilters, lut_and_stretch_follow_single_precision_rule)
{
    // Plain stretch table: (i - min) * (255 / range) in float, truncated.
    auto p = randomPlane(40, 30, 5);
    // The range and the samples have to be taken before the stretch, which replaces them in place.
    unsigned char lo, hi;
    p->GetMinMaxPixels(&lo, &hi);
    const Rows in = rowsOf(*p);
    Bmp_Error_Code err;
    ASSERT_EQ(p->LinearStretchHistogram(&err), 0);
    // The factor is formed first and then multiplied, all in float. Multiplying by 255 before
    // dividing can round differently, and after truncation that may shift a sample by one.
    const float scale = 255.0f / (float(hi) - float(lo));
    for (size_t y = 0; y < in.size(); ++y)
        for (size_t x = 0; x < in[y].size(); ++x)
            ASSERT_EQ(p->GetPixel(x, y), static_cast<unsigned>(float(in[y][x] - lo) * scale));

    // The entries wrap modulo 256: index 36 gives 255 and index 37 gives 262 - 256 = 6. As 7 is
    // odd, all 256 entries differ, so a lookup at the wrong index cannot pass unnoticed.
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i * 7 + 3);
    auto q = randomPlane(5, 4, 6);
    const Rows qin = rowsOf(*q);
    ASSERT_EQ(q->ApplyLUT(table, &err), 0);
    for (size_t y = 0; y < qin.size(); ++y)
        for (size_t x = 0; x < qin[y].size(); ++x)
            EXPECT_EQ(q->GetPixel(x, y), table[qin[y][x]]);
    // A missing table is refused with return value 1 and an error code, unlike the null error
    // pointer case, where only the return value can tell.
    EXPECT_EQ(q->ApplyLUT(nullptr, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
}

TEST(BitmapFilters, negative_twice_restores)
{
    auto p = randomPlane(13, 9, 8);
    const Rows before = rowsOf(*p);
    Bmp_Error_Code err;
    p->Negative(&err);
    // No sample can equal its own negative, since v = 255 - v has no integer solution. A filter
    // that did nothing would therefore fail here, though it would pass the final comparison.
    EXPECT_NE(rowsOf(*p), before);
    p->Negative(&err);
    EXPECT_EQ(rowsOf(*p), before);
}

TEST(BitmapFilters, refusals_leave_the_plane_unchanged)
{
    auto p = planeOf({ { 10, 20 }, { 30, 40 } });
    const Rows before = rowsOf(*p);
    // Reset before each call, so the code seen afterwards comes from that call and not from the
    // refusal before it.
    Bmp_Error_Code err = Bmp_Success;
    EXPECT_EQ(p->Scale(-0.5f, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    err = Bmp_Success;
    EXPECT_EQ(p->Mosaic(0, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);

    // Without an error pointer every filter refuses.
    unsigned char table[256] = {};
    // The table is handed in as a parameter because a capturing lambda would not convert to a
    // function pointer. It is all zeros, so a lookup that went ahead would blacken the plane and
    // show up.
    int (*const filters[])(Bitmap&, unsigned char*) = {
        [](Bitmap& q, unsigned char*) { return q.Smooth(1, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Smooth(1, 0, 0, 1, 1, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Sharpen(1, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Sharpen(1, 0, 0, 1, 1, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Negative(nullptr); },
        [](Bitmap& q, unsigned char* t) { return q.ApplyLUT(t, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.LinearStretchHistogram(nullptr); },
        [](Bitmap& q, unsigned char*) { return q.LinearStretchHistogram(5, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Equalize(nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Scale(2.0f, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Scale(9, nullptr); },
        [](Bitmap& q, unsigned char*) { return q.FlipHorizontal(nullptr); },
        [](Bitmap& q, unsigned char*) { return q.FlipVertical(nullptr); },
        [](Bitmap& q, unsigned char*) { return q.Mosaic(2, nullptr); },
    };
    // One plane passes through all the filters, so a refusal that still changed samples is caught
    // at its own index.
    for (size_t i = 0; i < std::size(filters); ++i) {
        EXPECT_EQ(filters[i](*p, table), 1) << "filter " << i;
        EXPECT_EQ(rowsOf(*p), before) << "filter " << i;
    }
}

TEST(BitmapFilters, mosaic_blocks_match_rule)
{
    auto p = randomPlane(11, 7, 9);
    const Rows in = rowsOf(*p);
    Bmp_Error_Code err;
    ASSERT_EQ(p->Mosaic(3, &err), 0);
    for (long bx = 0; bx < 11; bx += 3)
        for (long by = 0; by < 7; by += 3) {
            // Blocks of 3 on an 11 x 7 plane leave a last column of blocks 2 wide and a last row 1
            // high. The corner block thus sums two samples but is still divided by 9, which
            // darkens it.
            unsigned sum = 0;
            // Sums come from the saved input, because the plane already holds the mosaic.
            for (long x = bx; x < std::min(bx + 3, 11L); ++x)
                for (long y = by; y < std::min(by + 3, 7L); ++y)
                    sum += in[y][x];
            for (long x = bx; x < std::min(bx + 3, 11L); ++x)
                for (long y = by; y < std::min(by + 3, 7L); ++y)
                    ASSERT_EQ(p->GetPixel(x, y), sum / 9) << bx << "," << by;
        }
}

} // namespace
