/*
 * Checks packPictureVYUY422, which turns a picture's colour planes into rows of four-byte groups,
 * V Y U Y, one group for two pixels. Each test fills a Picture, converts it into a byte vector,
 * and compares the bytes with fixed values, with refY, refU and refV, or with a 0xEE fill that
 * must survive. The reference functions work on one pixel; the tests average the chroma of a pair
 * themselves, rounding halves up.
 */
#include "imaging/PackedYuv.h"

#include "imaging/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A True Color (or Greyscale) picture to convert.
struct Picture {
    Picture(long w, long h, Image_Color_Type type = Image_Color_TrueColor)
    {
        Bmp_Error_Code err = Bmp_Success;
        image = std::make_unique<Image>(w, h, 0, 0, Image_Pattern_Fill, type, &err);
        // EXPECT rather than ASSERT, because the return inside ASSERT is not allowed in a
        // constructor; a failed creation is recorded and the test goes on.
        EXPECT_EQ(err, Bmp_Success);
    }
    void set(long x, long y, int red, int green, int blue)
    {
        image->GetPlane(0)->SetPixel(x, y, static_cast<unsigned char>(red));
        // The planes are ordered red, blue, green, so green goes to plane 2; r, g and b below read
        // back with the same mapping.
        image->GetPlane(1)->SetPixel(x, y, static_cast<unsigned char>(blue));
        image->GetPlane(2)->SetPixel(x, y, static_cast<unsigned char>(green));
    }
    int r(long x, long y) { return image->GetPlane(0)->GetPixel(x, y); }
    int g(long x, long y) { return image->GetPlane(2)->GetPixel(x, y); }
    int b(long x, long y) { return image->GetPlane(1)->GetPixel(x, y); }
    // The converter is given no buffer size, so out must already hold rowBytes times the picture's
    // height.
    bool convert(std::vector<unsigned char>& out, unsigned long rowBytes)
    {
        return packPictureVYUY422(image.get(), out.data(), rowBytes);
    }
    std::unique_ptr<Image> image;
};

// The conversion of one pixel, written out plainly.
int refY(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }
// The three weights add up to 0, so a grey pixel gives 128. Pure blue gives (32768 * 255 + 32768)
// >> 16 = 128, and 128 more is 256, hence the cap at 255. The lowest result, for pure yellow, is
// 1, so no lower limit is needed.
int refU(int r, int g, int b) { return std::min(((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128, 255); }
int refV(int r, int g, int b) { return std::min(((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128, 255); }

TEST(PackedYuv, full_range_colours_and_pair_chroma)
{
    struct {
        int r, g, b, y, u, v;
    } colours[] = {
        { 0, 0, 0, 0, 128, 128 },
        { 255, 255, 255, 255, 128, 128 },
        { 255, 0, 0, 76, 85, 255 },
        { 0, 255, 0, 150, 44, 21 },
        { 0, 0, 255, 29, 255, 107 },
        { 128, 128, 128, 128, 128, 128 },
    };
    for (auto c : colours) {
        // Tall enough for the wide versions' runs of 16 rows.
        Picture p(2, 16);
        for (long y = 0; y < 16; ++y) {
            p.set(0, y, c.r, c.g, c.b);
            p.set(1, y, c.r, c.g, c.b);
        }
        std::vector<unsigned char> out(4 * 16);
        ASSERT_TRUE(p.convert(out, 4));
        // Goes from row 0 straight to row 15, the first and last of the run.
        for (long y = 0; y < 16; y += 15) {
            EXPECT_EQ(out[4 * y], c.v) << c.r << "," << c.g << "," << c.b;
            EXPECT_EQ(out[4 * y + 1], c.y);
            EXPECT_EQ(out[4 * y + 2], c.u);
            EXPECT_EQ(out[4 * y + 3], c.y);
        }
    }
    // A red and a blue pixel share their pair's averaged chroma.
    Picture p(2, 1);
    p.set(0, 0, 255, 0, 0);
    p.set(1, 0, 0, 0, 255);
    std::vector<unsigned char> out(4);
    ASSERT_TRUE(p.convert(out, 4));
    // Red's V of 255 and blue's of 107 average to 181, while each pixel keeps its own luma, 76 and
    // 29.
    EXPECT_EQ(out[0], (255 + 107 + 1) / 2);
    EXPECT_EQ(out[1], 76);
    EXPECT_EQ(out[2], (85 + 255 + 1) / 2);
    EXPECT_EQ(out[3], 29);
}

TEST(PackedYuv, every_row_of_a_tall_odd_picture_at_its_pitch)
{
    // Taller than the rows converted together, odd width, rows padded, with
    // the extremes (pure red, blue, white, black, green) among ramps.
    const long w = 7, h = 70;
    // Seven pixels take 14 bytes, which leaves 6 bytes of padding in each row.
    const unsigned long rowBytes = 20;
    Picture p(w, h);
    const int extremes[][3] = { { 255, 0, 0 }, { 0, 0, 255 }, { 255, 255, 255 }, { 0, 0, 0 }, { 0, 255, 0 } };
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y) {
            if ((x + y) % 3 == 0) {
                const int* c = extremes[(x * 7 + y) % 5];
                p.set(x, y, c[0], c[1], c[2]);
            } else {
                p.set(x, y, static_cast<int>((y * 3) % 256), static_cast<int>((x * 50 + y) % 256), 200);
            }
        }
    std::vector<unsigned char> out(rowBytes * h, 0xEE);
    ASSERT_TRUE(p.convert(out, rowBytes));
    for (long y = 0; y < h; ++y) {
        const unsigned char* row = &out[y * rowBytes];
        auto at = [&](long x, int (*f)(int, int, int)) { return f(p.r(x, y), p.g(x, y), p.b(x, y)); };
        for (long x = 0; x + 1 < w; x += 2) {
            EXPECT_EQ(row[2 * x], (at(x, refV) + at(x + 1, refV) + 1) / 2) << x << "," << y;
            EXPECT_EQ(row[2 * x + 1], at(x, refY)) << x << "," << y;
            EXPECT_EQ(row[2 * x + 2], (at(x, refU) + at(x + 1, refU) + 1) / 2) << x << "," << y;
            EXPECT_EQ(row[2 * x + 3], at(x + 1, refY)) << x << "," << y;
        }
        // The seventh pixel has no partner: it fills two bytes, V and Y, its V is not averaged and
        // its U is not stored.
        EXPECT_EQ(row[12], at(6, refV)) << "last pixel keeps its V";
        EXPECT_EQ(row[13], at(6, refY));
        for (unsigned long i = 14; i < rowBytes; ++i)
            EXPECT_EQ(row[i], 0xEE) << "padding of row " << y;
    }
}

TEST(PackedYuv, grey_picture_has_its_samples_as_luma_and_neutral_chroma)
{
    Picture p(4, 3, Image_Color_Greyscale);
    // The largest sample is 3 * 60 + 2 * 20 = 220, so no value wraps in a byte.
    for (long x = 0; x < 4; ++x)
        for (long y = 0; y < 3; ++y)
            p.image->GetPlane(0)->SetPixel(x, y, static_cast<unsigned char>(x * 60 + y * 20));
    std::vector<unsigned char> out(8 * 3);
    ASSERT_TRUE(p.convert(out, 8));
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 8 + 2 * x + 1], x * 60 + y * 20);
    for (int pair = 0; pair < 3 * 2; ++pair) {
        EXPECT_EQ(out[pair * 4], 128) << "V";
        EXPECT_EQ(out[pair * 4 + 2], 128) << "U";
    }
}

TEST(PackedYuv, refuses_bad_arguments_without_writing)
{
    Picture p(4, 2);
    std::vector<unsigned char> out(16, 0xEE);
    // Four pixels need 8 bytes a row, so 7 is one too few.
    EXPECT_FALSE(p.convert(out, 7)) << "rows shorter than the pixels";
    EXPECT_FALSE(packPictureVYUY422(nullptr, out.data(), 8));
    EXPECT_FALSE(packPictureVYUY422(p.image.get(), nullptr, 8));
    for (unsigned char c : out)
        EXPECT_EQ(c, 0xEE);
}

} // namespace
