// The grey plane: storage, construction, resampling, access, the combining
// operations and the statistics.
#include "imaging/Bitmap.h"
#include "tests/imaging/PlaneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(BitmapStorage, new_plane_is_black_and_column_major)
{
    // Preset to a failure, so the constructor has to write Bmp_Success itself.
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    Bitmap p(4, 3, &err);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(p.GetWidth(), 4);
    EXPECT_EQ(p.GetHeight(), 3);
    EXPECT_EQ(rowsOf(p), (Rows { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }));
    // Width, height and position all differ, so swapped coordinates or row-major storage would not
    // put the value at byte 1 of column 2.
    p.SetPixel(2, 1, 77);
    EXPECT_EQ(p.GetColumn(2)[1], 77); // byte y of column x
    EXPECT_EQ(Bitmap::Bmp_Max_Pixel_Value, 255);
}

// Large planes reuse the blocks of freed ones; a new plane must still be
// black whatever the block held, and a copy must hold its source.
TEST(BitmapStorage, planes_on_reused_blocks)
{
    struct Size {
        long w, h;
    };
    const Size sizes[] = { { 1280, 720 }, { 1920, 1080 }, { 1000, 1000 } };
    for (const Size& size : sizes) {
        Bmp_Error_Code err;
        // Blocks freed in one round are available to the next, so the later rounds can meet memory
        // that earlier planes have already filled.
        for (int round = 0; round < 3; ++round) {
            auto used = std::make_unique<Bitmap>(size.w, size.h, &err);
            ASSERT_EQ(err, Bmp_Success);
            // Fills the plane through its first column, which relies on the columns lying back to
            // back without padding. The value is non-zero, so leftovers are visible in a plane
            // that should be black.
            std::memset(used->GetColumn(0), 0xA5, static_cast<size_t>(size.w) * size.h);
            auto copy = std::make_unique<Bitmap>(static_cast<const Bitmap*>(used.get()), &err);
            // The source goes before the copy is read; a copy that merely shared its samples would
            // be left pointing at a released block.
            used.reset();
            EXPECT_EQ(copy->GetPixel(size.w - 1, size.h - 1), 0xA5);
            // Releasing this as well leaves two blocks full of 0xA5 that the new plane may be
            // given.
            copy.reset();
            Bitmap fresh(size.w, size.h, &err);
            ASSERT_EQ(err, Bmp_Success);
            const unsigned char* p = fresh.GetColumn(0);
            const size_t n = static_cast<size_t>(size.w) * size.h;
            EXPECT_EQ(std::count(p, p + n, 0), static_cast<long>(n)) << size.w << " x " << size.h;
        }
    }
}

TEST(BitmapStorage, impossible_sizes_fail_without_allocating)
{
    struct Case {
        long w, h;
        Bmp_Error_Code code;
    };
    // The width 2^40 becomes 0 if cut to 32 bits and would then pass for an empty plane, so the
    // size has to be checked in full width. Both oversized cases report out of memory, while
    // negative sides are invalid arguments.
    const Case cases[] = {
        { -1, 5, Bmp_Invalid_Argument },
        { 5, -1, Bmp_Invalid_Argument },
        { 1L << 20, 1L << 20, Bmp_Out_Of_Memory }, // 2^40 samples
        { 1L << 40, 1, Bmp_Out_Of_Memory }, // wider than 32 bits
    };
    for (const Case& c : cases) {
        Bmp_Error_Code err = Bmp_Success;
        Bitmap p(c.w, c.h, &err);
        EXPECT_EQ(err, c.code) << c.w << " x " << c.h;
        // A failed plane is harmless: empty, and every operation a no-op.
        EXPECT_EQ(p.GetWidth() * p.GetHeight(), 0);
        EXPECT_EQ(p.Smooth(2, &err), 0);
        // Clamping finds no edge sample to repeat in an empty plane, so the read has to yield 0
        // without touching storage.
        EXPECT_EQ(p.pixelAt(3, 3), 0);
    }
}

TEST(BitmapStorage, pixel_memory_pair)
{
    Bmp_Error_Code err = Bmp_Success;
    Bitmap p(3, 2, &err);
    // The memory is an array of column pointers, indexed mem[x][y], and belongs to the caller
    // until it is handed to ReleasePixelMemory. Starting from null shows that a refused call
    // stores nothing.
    unsigned char** mem = nullptr;
    EXPECT_EQ(p.AllocatePixelMemory(nullptr, 3, 2, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    EXPECT_EQ(p.AllocatePixelMemory(&mem, 3, 2, nullptr), 1);
    EXPECT_EQ(mem, nullptr);
    ASSERT_EQ(p.AllocatePixelMemory(&mem, 3, 2, &err), 0);
    EXPECT_EQ(err, Bmp_Success);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(mem[x][y], 0);
    // Asks for 2^42 samples while mem still holds the 3 x 2 array. That array must survive the
    // failure, or the caller would lose the only pointer to it.
    EXPECT_EQ(p.AllocatePixelMemory(&mem, 1L << 21, 1L << 21, &err), 1);
    EXPECT_EQ(err, Bmp_Out_Of_Memory);
    EXPECT_NE(mem, nullptr); // a failed allocation leaves the array alone
    // Without an error pointer the release is refused and the array stays allocated, which is why
    // the next call can still release it and return 0.
    EXPECT_EQ(p.ReleasePixelMemory(&mem, nullptr), 1);
    EXPECT_EQ(p.ReleasePixelMemory(&mem, &err), 0);
    EXPECT_EQ(mem, nullptr);
    // The successful release set the pointer to null, so a second one is reported as an invalid
    // argument and does not free the array twice.
    EXPECT_EQ(p.ReleasePixelMemory(&mem, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    EXPECT_EQ(p.ReleasePixelMemory(nullptr, &err), 1);
}

// sx = x * source width / width, truncated; the same for rows.
TEST(BitmapResample, nearest_neighbour_columns_and_rows)
{
    auto src = planeOf({ { 10, 20, 30, 40, 50 } });
    struct Case {
        long w;
        std::vector<int> row;
    };
    // For width 2, output column 1 reads source column 1 * 5 / 2 = 2, the value 30. For width 10,
    // columns 0 and 1 both read source column 0.
    const Case cases[] = {
        { 5, { 10, 20, 30, 40, 50 } },
        { 2, { 10, 30 } },
        { 10, { 10, 10, 20, 20, 30, 30, 40, 40, 50, 50 } },
        { 1, { 10 } },
    };
    for (const Case& c : cases) {
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        Bitmap out(c.w, 1, src.get(), &err);
        EXPECT_EQ(err, Bmp_Success);
        EXPECT_EQ(rowsOf(out), Rows { c.row }) << c.w;
    }
    Bmp_Error_Code err;
    auto three = planeOf({ { 10, 30, 50 } });
    Bitmap five(5, 1, three.get(), &err);
    EXPECT_EQ(rowsOf(five), (Rows { { 10, 10, 30, 30, 50 } })); // columns 0, 0, 1, 1, 2
    auto tall = planeOf({ { 1 }, { 2 }, { 3 } });
    Bitmap rows5(1, 5, tall.get(), &err);
    EXPECT_EQ(rowsOf(rows5), (Rows { { 1 }, { 1 }, { 2 }, { 2 }, { 3 } }));
}

TEST(BitmapResample, matches_plain_rule_on_random_planes)
{
    // Each entry is source width, source height, new width, new height. In { 31, 17, 100, 3 }
    // output row 2 reads source row 2 * 17 / 3 = 11; multiplying before dividing matters, as 17 /
    // 3 alone would lose the fraction and give 10.
    const long sizes[][4] = { { 7, 5, 13, 11 }, { 13, 11, 7, 5 }, { 64, 48, 64, 48 }, { 31, 17, 100, 3 }, { 1, 1, 9, 9 }, { 50, 40, 1, 1 }, { 37, 29, 74, 87 },
                              // Tall columns: enlarging, the edge of 16 source rows,
                              // reductions near and beyond 16 rows per 16.
                              { 8, 480, 24, 1080 },
                              { 2, 16, 2, 17 },
                              { 2, 40, 2, 39 },
                              { 2, 100, 2, 61 },
                              { 3, 33, 3, 250 } };
    unsigned seed = 1;
    for (const auto& s : sizes) {
        auto src = randomPlane(s[0], s[1], seed++);
        Bmp_Error_Code err;
        Bitmap out(s[2], s[3], src.get(), &err);
        ASSERT_EQ(err, Bmp_Success);
        for (long x = 0; x < s[2]; ++x)
            for (long y = 0; y < s[3]; ++y)
                ASSERT_EQ(out.GetPixel(x, y), src->GetPixel(x * s[0] / s[2], y * s[1] / s[3]))
                    << x << "," << y << " of " << s[2] << "x" << s[3];
    }
}

TEST(BitmapResample, refuses_what_it_cannot_sample)
{
    Bmp_Error_Code err = Bmp_Success;
    Bitmap empty(0, 0, &err);
    Bitmap fromEmpty(4, 4, &empty, &err);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    EXPECT_EQ(fromEmpty.GetWidth(), 0);
    Bitmap fromNull(4, 4, static_cast<const Bitmap*>(nullptr), &err);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    // A target without samples needs nothing from its source, so even an empty source is accepted
    // and the requested height is kept.
    Bitmap toEmpty(0, 3, &empty, &err);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(toEmpty.GetHeight(), 3);
}

TEST(BitmapRectangle, inclusive_rectangle_limited_to_source)
{
    auto src = planeOf({ { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 } });
    struct Case {
        long l, t, r, b;
        Bmp_Error_Code code;
        Rows rows;
    };
    // Both corners are inclusive, so { 1, 0, 2, 1 } is 2 x 2. A right or bottom corner beyond the
    // source is pulled in, but a left corner beyond it is refused: clamping 4 to 3 would wrongly
    // deliver the last column.
    const Case cases[] = {
        { 1, 0, 2, 1, Bmp_Success, { { 2, 3 }, { 6, 7 } } },
        { 2, 1, 2, 1, Bmp_Success, { { 7 } } },
        { 2, 1, 5000, 5000, Bmp_Success, { { 7, 8 }, { 11, 12 } } },
        { -3, -3, 0, 0, Bmp_Success, { { 1 } } }, // outside corners clamped
        { 4, 0, 9, 2, Bmp_Invalid_Argument, {} }, // left beyond the source
        { 2, 2, 1, 2, Bmp_Invalid_Argument, {} }, // empty
    };
    for (const Case& c : cases) {
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        Bitmap out(c.l, c.t, c.r, c.b, src.get(), &err);
        EXPECT_EQ(err, c.code) << c.l << "," << c.t << "," << c.r << "," << c.b;
        // A refused rectangle leaves a plane without rows, which compares equal to the empty list
        // in the table.
        EXPECT_EQ(rowsOf(out), c.rows);
    }
}

TEST(BitmapCopyConstructor, copies_samples_into_own_storage)
{
    auto src = planeOf({ { 1, 2 }, { 3, 4 } });
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    Bitmap copy(static_cast<const Bitmap*>(src.get()), &err);
    EXPECT_EQ(err, Bmp_Success);
    // Changes the source after the copy was made; shared storage would show 99 in the copy.
    src->SetPixel(0, 0, 99);
    EXPECT_EQ(rowsOf(copy), (Rows { { 1, 2 }, { 3, 4 } }));
    Bitmap none(static_cast<const Bitmap*>(nullptr), &err);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
}

TEST(BitmapAccess, pixel_at_replicates_edges_and_rectangle_is_clamped)
{
    auto p = planeOf({ { 1, 2, 3 }, { 4, 5, 6 } });
    struct Case {
        long x, y;
        int v;
    };
    // Each coordinate is clamped on its own: (7, -2) becomes (2, 0) and reads 3, and (-1, 9)
    // becomes (0, 1) and reads 4.
    const Case cases[] = { { 0, 0, 1 }, { 2, 1, 6 }, { -5, 0, 1 }, { 7, -2, 3 }, { 1, 9, 5 }, { -1, 9, 4 } };
    for (const Case& c : cases)
        EXPECT_EQ(p->pixelAt(c.x, c.y), c.v) << c.x << "," << c.y;

    // Top 7 becomes 1 and bottom -1 becomes 0, so the rectangle stays crossed. The filters rely on
    // this to treat it as empty.
    long l = -4, t = 7, r = 10, b = -1;
    p->FixFilterRectangle(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<long> { l, t, r, b }), (std::vector<long> { 0, 1, 2, 0 })); // not reordered

    // GetPixel does not repeat the edge as pixelAt does: outside the plane it returns 0. SetPixel
    // returns 1 there and 0 when it has written.
    EXPECT_EQ(p->GetPixel(5, 0), 0);
    EXPECT_EQ(p->SetPixel(3, 0, 9), 1);
    EXPECT_EQ(p->SetPixel(-1, 0, 9), 1);
    EXPECT_EQ(p->SetPixel(2, 1, 9), 0);
    EXPECT_EQ(p->GetPixel(2, 1), 9);
}

TEST(BitmapCombine, average_truncates_and_leaves_code_alone)
{
    // The second column sums to 764, more than a byte holds, and 764 / 3 truncates to 254. The
    // third gives 31 / 3 = 10.
    auto a = planeOf({ { 0, 255, 10 } }), b = planeOf({ { 1, 255, 10 } }), c = planeOf({ { 1, 254, 11 } });
    Bitmap out(3, 1, nullptr);
    // An unrelated code is preset to show that Average does not write it. Callers have to go by
    // the return value.
    Bmp_Error_Code err = Bmp_Gif_Error;
    EXPECT_EQ(out.Average(a.get(), b.get(), c.get(), &err), 0);
    EXPECT_EQ(rowsOf(out), (Rows { { 0, 254, 10 } }));
    EXPECT_EQ(err, Bmp_Gif_Error);
    EXPECT_EQ(out.Average(a.get(), nullptr, c.get(), &err), 1);
}

// sample * after / before in single precision, truncated, clamped; kept
// where before is 0.
TEST(BitmapCombine, set_intensity_rescales_by_ratio)
{
    struct Case {
        int sample, before, after, want;
    };
    // 200 * 255 / 100 is 510 and is clamped to 255; 10 * 29 / 30 is 9.67 and is cut to 9. With
    // before at 0 there is no ratio, so 7 stays 7.
    const Case cases[] = {
        { 100, 50, 25, 50 },
        { 100, 50, 50, 100 },
        { 200, 100, 255, 255 },
        { 3, 3, 1, 1 },
        { 10, 30, 29, 9 },
        { 0, 10, 200, 0 },
        { 7, 0, 5, 7 },
        { 0, 0, 9, 0 },
    };
    for (const Case& c : cases) {
        auto self = planeOf({ { c.sample } }), before = planeOf({ { c.before } }), after = planeOf({ { c.after } });
        Bmp_Error_Code err = Bmp_File_Error;
        EXPECT_EQ(self->SetIntensity(before.get(), after.get(), &err), 0);
        EXPECT_EQ(self->GetPixel(0, 0), c.want) << c.sample << " " << c.before << " " << c.after;
        EXPECT_EQ(err, Bmp_File_Error);
    }
}

// sample + trunc(sample * (after / before * strength)), clamped.
TEST(BitmapCombine, intensify_adds_scaled_response)
{
    struct Case {
        int sample, before, after;
        float strength;
        int want;
    };
    // 25 / 50 * 0.5 is 0.25, so 100 gains 25. A negative strength subtracts: -0.3 leaves 70. With
    // 1e30f the product is far beyond any integer type, so it has to be limited before the
    // conversion, which is undefined for such values.
    const Case cases[] = {
        { 100, 50, 50, 1.0f, 200 },
        { 100, 50, 50, 2.0f, 255 },
        { 100, 50, 25, 0.5f, 125 },
        { 100, 50, 50, -1.0f, 0 },
        { 100, 50, 50, -0.3f, 70 },
        { 9, 0, 200, 5.0f, 9 },
        { 100, 50, 0, 1.0f, 100 },
        { 100, 1, 255, 1e30f, 255 },
    };
    for (const Case& c : cases) {
        auto self = planeOf({ { c.sample } }), before = planeOf({ { c.before } }), after = planeOf({ { c.after } });
        Bmp_Error_Code err = Bmp_File_Error;
        EXPECT_EQ(self->Intensify(before.get(), after.get(), c.strength, &err), 0);
        EXPECT_EQ(self->GetPixel(0, 0), c.want) << c.sample << " " << c.strength;
    }
}

TEST(BitmapCombine, smaller_partner_planes_limit_the_area)
{
    // The partner planes hold one sample, so only (0, 0) is rescaled, to 100 * 25 / 50 = 50. The
    // other three have no counterpart and keep 100.
    auto self = planeOf({ { 100, 100 }, { 100, 100 } });
    auto before = planeOf({ { 50 } }), after = planeOf({ { 25 } });
    Bmp_Error_Code err;
    EXPECT_EQ(self->SetIntensity(before.get(), after.get(), &err), 0);
    EXPECT_EQ(rowsOf(*self), (Rows { { 50, 100 }, { 100, 100 } }));
}

TEST(BitmapCopy, clips_at_every_side)
{
    auto src = planeOf({ { 1, 2 }, { 3, 4 } });
    struct Case {
        long x, y;
        Rows want;
    };
    // The offset is where the source's top left sample lands. At (-1, -1) just its last sample, 4,
    // falls inside, at (0, 0). An offset of 2^40 would become 0 if cut to 32 bits and copy
    // everything, so clipping has to use the full width. Landing wholly outside still counts as
    // success.
    const Case cases[] = {
        { 0, 0, { { 1, 2, 0 }, { 3, 4, 0 }, { 0, 0, 0 } } },
        { 2, 2, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 1 } } },
        { -1, -1, { { 4, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } },
        { -1, 1, { { 0, 0, 0 }, { 2, 0, 0 }, { 4, 0, 0 } } },
        { 3, 0, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } },
        { -2, 0, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } },
        { 1L << 40, -(1L << 40), { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } },
    };
    for (const Case& c : cases) {
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        Bitmap dst(3, 3, &err);
        EXPECT_EQ(dst.Copy(c.x, c.y, src.get(), &err), 0);
        EXPECT_EQ(err, Bmp_Success);
        EXPECT_EQ(rowsOf(dst), c.want) << c.x << "," << c.y;
    }
    Bmp_Error_Code err;
    Bitmap dst(3, 3, &err);
    // The source has 1 at (0, 0), so the 0 read below proves that the refusal came before any
    // sample was copied.
    EXPECT_EQ(dst.Copy(0, 0, src.get(), nullptr), 1);
    EXPECT_EQ(dst.GetPixel(0, 0), 0);
    EXPECT_EQ(dst.Copy(0, 0, nullptr, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
}

TEST(BitmapStatistics, min_max_bounds_and_histogram)
{
    auto p = planeOf({ { 5, 200, 7 }, { 90, 5, 250 } });
    unsigned char lo = 0, hi = 0;
    EXPECT_EQ(p->GetMinMaxPixels(&lo, &hi), 0);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 250);
    p->GetMinPixel(&lo);
    p->GetMaxPixel(&hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 250);

    struct Case {
        int lower, upper, lo, hi;
    };
    // Both bounds are inclusive, as 90..90 finds 90, and 6..249 shuts out 5 and 250. No sample
    // satisfies the crossed bounds 251 and 4, so the results stay at the starting values 255 and
    // 0.
    const Case cases[] = { { 6, 249, 7, 200 }, { 0, 255, 5, 250 }, { 251, 4, 255, 0 }, { 90, 90, 90, 90 } };
    for (const Case& c : cases) {
        p->GetBoundedMinMaxPixels(&lo, c.lower, &hi, c.upper);
        EXPECT_EQ(lo, c.lo) << c.lower;
        EXPECT_EQ(hi, c.hi) << c.upper;
    }

    long histogram[256];
    // Junk in every bin shows that GenerateHistogram clears the array before counting; otherwise
    // the total would exceed the six samples.
    for (long& h : histogram)
        h = 42;
    p->GenerateHistogram(histogram);
    long total = 0;
    for (long h : histogram)
        total += h;
    EXPECT_EQ(total, 6);
    EXPECT_EQ(histogram[5], 2);
    EXPECT_EQ(histogram[250], 1);

    Bmp_Error_Code err;
    // An empty plane reports a minimum of 255 and a maximum of 0, so a caller that subtracts them
    // must expect a negative range.
    Bitmap empty(0, 0, &err);
    empty.GetMinMaxPixels(&lo, &hi);
    EXPECT_EQ(lo, 255);
    EXPECT_EQ(hi, 0);
}

TEST(BitmapErrorText, every_code_has_a_text)
{
    for (Bmp_Error_Code c : { Bmp_Success, Bmp_Invalid_Argument, Bmp_Out_Of_Memory, Bmp_File_Error,
                              Bmp_Gif_Error, Bmp_Unknown_Format })
        EXPECT_STRNE(bmpErrorText(c), "unknown error");
    // The value 5 is none of the codes in the loop, since they may not return this fallback text.
    EXPECT_STREQ(bmpErrorText(static_cast<Bmp_Error_Code>(5)), "unknown error");
}

} // namespace
