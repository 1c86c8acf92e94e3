// Resizing, cropping, pasting, the intensity path and the filters of Image.
#include "imaging/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

using Rgb = std::array<int, 3>; // plane order: red, blue, green

// Failures are reported with EXPECT_EQ because the ASSERT macros need a function returning void.
// The caller still gets the image, so a broken constructor shows up as a failed expectation
// followed by whatever the test does next.
std::unique_ptr<Image> blank(long w, long h, Image_Color_Type type = Image_Color_TrueColor)
{
    Bmp_Error_Code err;
    auto img = std::make_unique<Image>(w, h, 0, 0, Image_Pattern_None, type, &err);
    EXPECT_EQ(err, Bmp_Success);
    return img;
}

void setPixel(Image& img, long x, long y, Rgb v)
{
    // Absent planes are skipped, so on a greyscale image only v[0] is stored and the other two
    // values are dropped. The cast keeps the low 8 bits, so values should lie in 0 to 255.
    for (int i = 0; i < 3; ++i)
        if (Bitmap* p = img.GetPlane(i)) p->SetPixel(x, y, static_cast<unsigned char>(v[i]));
}

Rgb pixel(Image& img, long x, long y)
{
    Rgb v {};
    // A missing plane reads as -1, which no 8-bit sample can equal. Comparing a whole Rgb
    // therefore checks the plane layout too: a grey pixel of 60 reads { 60, -1, -1 }.
    for (int i = 0; i < 3; ++i)
        v[i] = img.GetPlane(i) ? img.GetPlane(i)->GetPixel(x, y) : -1;
    return v;
}

std::unique_ptr<Image> uniform(long w, long h, Rgb v)
{
    auto img = blank(w, h);
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y)
            setPixel(*img, x, y, v);
    return img;
}

// The same size and seed give the same picture again, because std::mt19937 has a fixed sequence
// and a braced list is evaluated left to right. Tests rely on this to get an untouched twin of an
// image that is changed in place. Three numbers are drawn per pixel even for greyscale, so plane 0
// does not depend on the colour type.
std::unique_ptr<Image> randomImage(long w, long h, unsigned seed,
                                   Image_Color_Type type = Image_Color_TrueColor)
{
    auto img = blank(w, h, type);
    std::mt19937 rng(seed);
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y)
            setPixel(*img, x, y, { int(rng() & 0xFF), int(rng() & 0xFF), int(rng() & 0xFF) });
    return img;
}

// Flattens the planes one after another, column by column, so a sample sits at i * w * h + x * h +
// y. expectedThroughIntensity fills its result in this same layout; change both together. Missing
// planes add nothing, so a greyscale image gives a shorter vector.
std::vector<int> samples(Image& img)
{
    std::vector<int> all;
    for (int i = 0; i < 3; ++i)
        if (Bitmap* p = img.GetPlane(i))
            for (long x = 0; x < p->GetWidth(); ++x)
                for (long y = 0; y < p->GetHeight(); ++y)
                    all.push_back(p->GetPixel(x, y));
    return all;
}

TEST(ImageResize, keep_aspect_ratio_sizes)
{
    struct Case {
        long w, h, boxW, boxH, wantW, wantH;
    };
    // One side fills the box and the other follows from the aspect ratio, truncated rather than
    // rounded. For 352 x 288 the ratio is 1.2222, so height 768 gives width 938.67, kept as 938.
    // For 1024 x 768 into 341 x 256 the width is the limit, and 341 / 1.3333 = 255.75 becomes 255.
    const Case cases[] = {
        { 640, 480, 1024, 768, 1024, 768 },
        { 352, 288, 1024, 768, 938, 768 },
        { 1280, 720, 1024, 768, 1024, 575 }, // 1 / 1.7777778 in double lies just below 576
        { 100, 100, 1024, 768, 768, 768 },
        { 1024, 768, 341, 256, 341, 255 },
        { 720, 1280, 1920, 1080, 607, 1080 },
    };
    for (const Case& c : cases) {
        auto img = blank(c.w, c.h, Image_Color_Greyscale);
        // The code starts as a failure so that the check for Bmp_Success passes only if the call
        // really writes it. Other tests here preset err for the same reason.
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        EXPECT_EQ(img->ResizeKeepAspectRatio(c.boxW, c.boxH, &err), 0);
        EXPECT_EQ(err, Bmp_Success);
        EXPECT_EQ(img->GetWidth(), c.wantW) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(img->GetHeight(), c.wantH) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
        // The image and its planes each report a size, and the two must agree after a resize.
        EXPECT_EQ(img->GetPlane(0)->GetWidth(), c.wantW);
        EXPECT_EQ(img->GetPlane(0)->GetHeight(), c.wantH);
    }
    auto img = blank(10, 10);
    Bmp_Error_Code err = Bmp_Success;
    // A box side of 0 is refused with an error code, and the image keeps its old width.
    EXPECT_EQ(img->ResizeKeepAspectRatio(0, 768, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    EXPECT_EQ(img->GetWidth(), 10);
}

TEST(ImageResize, same_size_keeps_and_double_size_repeats)
{
    auto img = randomImage(5, 4, 1);
    const std::vector<int> before = samples(*img);
    Bmp_Error_Code err;
    ASSERT_EQ(img->Resize(5, 4, &err), 0);
    EXPECT_EQ(samples(*img), before);

    // img is resized in place, so the source pixels to compare with come from a second image built
    // from the same seed.
    auto original = randomImage(5, 4, 1);
    ASSERT_EQ(img->Resize(10, 8, &err), 0);
    EXPECT_EQ(img->GetWidth(), 10);
    EXPECT_EQ(img->GetHeight(), 8);
    // Doubling repeats samples without blending. Integer division finds the source: columns 6 and
    // 7 both come from column 3.
    for (long x = 0; x < 10; ++x)
        for (long y = 0; y < 8; ++y)
            ASSERT_EQ(pixel(*img, x, y), pixel(*original, x / 2, y / 2));
}

TEST(ImageResize, failure_keeps_image_whole)
{
    auto img = randomImage(6, 3, 2);
    const std::vector<int> before = samples(*img);
    Bmp_Error_Code err = Bmp_Success;
    // The request is for 2^40 samples per plane, meant to fail on allocation. Size and samples
    // must survive, so the old planes may be given up only once all the new ones exist.
    EXPECT_EQ(img->Resize(1L << 20, 1L << 20, &err), 1);
    EXPECT_EQ(err, Bmp_Out_Of_Memory);
    EXPECT_EQ(img->GetWidth(), 6);
    EXPECT_EQ(img->GetHeight(), 3);
    EXPECT_EQ(samples(*img), before);
    // A negative side is refused as well. Only the return value and the samples are checked here,
    // not which error code is set.
    EXPECT_EQ(img->Resize(-1, 3, &err), 1);
    EXPECT_EQ(samples(*img), before);
}

TEST(ImageCrop, keeps_inclusive_rectangle_limited_to_image)
{
    auto img = randomImage(100, 80, 3);
    auto original = randomImage(100, 80, 3);
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    // The far corner is inclusive and is limited to the last pixel. Columns 10 to 99 leave 90 and
    // rows 10 to 79 leave 70, although 5000 was asked for.
    ASSERT_EQ(img->Crop(10, 10, 5000, 5000, &err), 0);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(img->GetWidth(), 90);
    EXPECT_EQ(img->GetHeight(), 70);
    for (long x = 0; x < 90; ++x)
        for (long y = 0; y < 70; ++y)
            ASSERT_EQ(pixel(*img, x, y), pixel(*original, x + 10, y + 10));

    // Corners outside the image or an empty rectangle: refused, unchanged.
    const long refused[][4] = { { -1, 0, 5, 5 }, { 0, -1, 5, 5 }, { 95, 0, 5, 5 }, { 0, 0, 5000, -2 }, { 90, 0, 200, 5 } };
    // Every case gets a fresh 90 x 70 image, so a case that wrongly alters its image can't disturb
    // the next. In { 95, 0, 5, 5 } the right edge lies left of the left edge, and { 90, 0, 200, 5
    // } starts one past the last column, 89.
    for (const auto& r : refused) {
        auto probe = randomImage(90, 70, 4);
        const std::vector<int> before = samples(*probe);
        EXPECT_EQ(probe->Crop(r[0], r[1], r[2], r[3], &err), 1);
        EXPECT_EQ(err, Bmp_Invalid_Argument);
        EXPECT_EQ(probe->GetWidth(), 90);
        EXPECT_EQ(samples(*probe), before);
    }
}

TEST(ImagePaste, clipped_to_destination)
{
    auto canvas = blank(1024, 768);
    auto tile = uniform(100, 100, { 1, 2, 3 });
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    ASSERT_EQ(canvas->Paste(950, 700, tile.get(), &err), 0);
    EXPECT_EQ(err, Bmp_Success);
    // The canvas starts black and the tile is non-zero in each plane, so any non-black pixel must
    // have been pasted. Counting them catches missing pixels, and the position check catches stray
    // ones.
    long written = 0;
    for (long x = 0; x < 1024; ++x)
        for (long y = 0; y < 768; ++y) {
            const Rgb v = pixel(*canvas, x, y);
            if (v != Rgb { 0, 0, 0 }) {
                ++written;
                ASSERT_EQ(v, (Rgb { 1, 2, 3 }));
                ASSERT_TRUE(x >= 950 && y >= 700);
            }
        }
    // From column 950 there are 1024 - 950 = 74 columns left, and from row 700 there are 768 - 700
    // = 68 rows, so 5032 of the tile's 10000 pixels land on the canvas.
    EXPECT_EQ(written, 74 * 68);

    auto small = blank(4, 4);
    auto grey = blank(2, 2, Image_Color_Greyscale);
    grey->GetPlane(0)->SetPixel(0, 0, 90);
    // At offset -1 the tile's column 0, which holds the 90, falls outside and column 1 lands on x
    // = 0. The canvas pixel must therefore stay 0; a 90 there would mean the tile was shifted
    // instead of clipped.
    ASSERT_EQ(small->Paste(-1, 3, grey.get(), &err), 0);
    EXPECT_EQ(pixel(*small, 0, 3), (Rgb { 0, 0, 0 }));
    ASSERT_EQ(small->Paste(1, 1, grey.get(), &err), 0);
    EXPECT_EQ(pixel(*small, 1, 1), (Rgb { 90, 90, 90 })); // grey into every colour plane
    EXPECT_EQ(small->Paste(0, 0, nullptr, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
}

TEST(ImageIntensity, mean_plane_and_greyscale_conversion)
{
    auto img = blank(2, 1);
    setPixel(*img, 0, 0, { 30, 60, 90 });
    setPixel(*img, 1, 0, { 255, 255, 254 });
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    // The unique_ptr takes over the returned bitmap and deletes it at the end of the test.
    std::unique_ptr<Bitmap> intensity(img->pbmpMakeIntensityBitmap(&err));
    ASSERT_TRUE(intensity);
    EXPECT_EQ(err, Bmp_Success);
    // The mean is an integer division: (30 + 60 + 90) / 3 = 60, and 764 / 3 = 254.67 is cut to
    // 254.
    EXPECT_EQ(intensity->GetPixel(0, 0), 60);
    EXPECT_EQ(intensity->GetPixel(1, 0), 254);

    ASSERT_EQ(img->MakeGreyscale(&err), 0);
    EXPECT_STREQ(img->GetColorType(), "Greyscale");
    // After the conversion plane 0 holds the mean and the other two planes are gone, which pixel()
    // shows as -1.
    EXPECT_EQ(pixel(*img, 0, 0), (Rgb { 60, -1, -1 }));
    EXPECT_EQ(img->MakeGreyscale(&err), 0); // already grey: unchanged
    EXPECT_EQ(pixel(*img, 1, 0), (Rgb { 254, -1, -1 }));
}

TEST(ImageIntensity, set_intensity_with_smaller_planes_stays_inside)
{
    auto img = blank(3, 2);
    setPixel(*img, 0, 0, { 100, 60, 20 });
    setPixel(*img, 2, 1, { 30, 0, 0 });
    // Both planes are 1 x 1 while the image is 3 x 2, so only pixel (0, 0) has a before and after
    // value.
    Bmp_Error_Code err = Bmp_Gif_Error;
    Bitmap before(1, 1, &err), after(1, 1, &err);
    before.SetPixel(0, 0, 60);
    after.SetPixel(0, 0, 30);
    EXPECT_EQ(img->SetIntensity(&before, &after, &err), 0);
    // The ratio is 30 / 60 = 0.5, which halves each sample. Pixel (2, 1) has no ratio, but its
    // mean of 10 is below 20, so it still turns grey.
    EXPECT_EQ(pixel(*img, 0, 0), (Rgb { 50, 30, 10 })); // rescaled where the planes reach
    EXPECT_EQ(pixel(*img, 2, 1), (Rgb { 10, 10, 10 })); // desaturated everywhere
    // With a null plane only the return value tells of the failure, as err reads Bmp_Success;
    // callers have to look at the result.
    EXPECT_EQ(img->SetIntensity(nullptr, &after, &err), 1);
    EXPECT_EQ(err, Bmp_Success);
}

// The colour path as described: mean intensity, the plane filter on a copy,
// dark pixels (mean < 20) desaturated, then every sample times after / before
// in single precision, truncated and clamped (before 0: kept).
std::vector<int> expectedThroughIntensity(Image& img, int (*filter)(Bitmap&, Bmp_Error_Code*))
{
    const long w = img.GetWidth(), h = img.GetHeight();
    Bmp_Error_Code err;
    Bitmap before(w, h, &err);
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y) {
            const Rgb v = pixel(img, x, y);
            before.SetPixel(x, y, static_cast<unsigned char>((v[0] + v[1] + v[2]) / 3));
        }
    // The filter works on a copy because the unfiltered means are still needed below as the
    // divisor.
    Bitmap after(static_cast<const Bitmap*>(&before), &err);
    filter(after, &err);
    std::vector<int> out(3 * w * h);
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y) {
            Rgb v = pixel(img, x, y);
            const int m = (v[0] + v[1] + v[2]) / 3;
            // Desaturation comes before scaling, while the ratio still uses the original mean. A
            // pixel { 30, 0, 0 } becomes { 10, 10, 10 }, and if the filter lifts its mean from 10
            // to 15 each sample ends as 15.
            if (m < 20) v = { m, m, m };
            for (int i = 0; i < 3; ++i) {
                int s = v[i];
                // Guards the division. A mean of 0 has already turned the pixel into { 0, 0, 0 },
                // so the value kept here is 0.
                if (before.GetPixel(x, y) != 0) {
                    // Single precision is part of the expected result: a double ratio can fall on
                    // the other side of a whole number, and truncation would then give a sample
                    // one off.
                    const float ratio = float(after.GetPixel(x, y)) / float(before.GetPixel(x, y));
                    s = std::clamp(static_cast<int>(float(v[i]) * ratio), 0, 255);
                }
                out[static_cast<size_t>(i) * w * h + x * h + y] = s;
            }
        }
    return out;
}

TEST(ImageBrightness, colour_filters_follow_intensity)
{
    struct Case {
        const char* what;
        int (*onImage)(Image&, Bmp_Error_Code*);
        int (*onPlane)(Bitmap&, Bmp_Error_Code*);
    };
    // Each entry pairs an Image filter with the Bitmap filter it should apply to the mean plane.
    // The lambdas capture nothing, which lets them convert to plain function pointers. In the
    // rectangle case the 30 exceeds both sides of the 23 x 17 image, so clipping is covered as
    // well.
    const Case cases[] = {
        { "smooth 2", [](Image& i, Bmp_Error_Code* e) { return i.Smooth(2, 0.1f, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Smooth(2, e); } },
        { "smooth 1 on a rectangle",
          [](Image& i, Bmp_Error_Code* e) { return i.Smooth(1, 0.1f, 3, 2, 9, 30, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Smooth(1, 3, 2, 9, 30, e); } },
        { "plain stretch", [](Image& i, Bmp_Error_Code* e) { return i.LinearStretchHistogram(0, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(e); } },
        { "stretch with cut 40", [](Image& i, Bmp_Error_Code* e) { return i.LinearStretchHistogram(40, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(40, e); } },
        { "equalize", [](Image& i, Bmp_Error_Code* e) { return i.Equalize(e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Equalize(e); } },
    };
    for (const Case& c : cases) {
        auto img = randomImage(23, 17, 5);
        // Some dark and black pixels so the desaturation and the 0 ratio show.
        setPixel(*img, 0, 0, { 0, 0, 0 });
        // The mean of 10 is below the limit of 20, so this pixel is desaturated. The next one has
        // a mean of exactly 20 and must keep its colours.
        setPixel(*img, 5, 5, { 30, 0, 0 });
        setPixel(*img, 6, 5, { 19, 20, 21 });
        // The expectation has to be worked out first, since the filter overwrites img.
        const std::vector<int> want = expectedThroughIntensity(*img, c.onPlane);
        Bmp_Error_Code err = Bmp_Out_Of_Memory;
        EXPECT_EQ(c.onImage(*img, &err), 0) << c.what;
        EXPECT_EQ(err, Bmp_Success) << c.what;
        EXPECT_EQ(samples(*img), want) << c.what;
    }
}

// Fixes the radius at compile time, because a lambda capturing it could not be stored as a
// function pointer in the table below.
template <unsigned char Radius>
int smoothPlane(Bitmap& p, Bmp_Error_Code* e) { return p.Smooth(Radius, e); }

// Whole-image smoothing of small radii takes a one-pass route; it must give
// the same samples for planes narrower or lower than the box, at the largest
// sums (white) and beyond the radii it takes.
TEST(ImageBrightness, whole_image_smoothing_matches_the_plane_path)
{
    struct Radius {
        unsigned char r;
        int (*onPlane)(Bitmap&, Bmp_Error_Code*);
    };
    const Radius radii[] = { { 0, smoothPlane<0> }, { 1, smoothPlane<1> }, { 2, smoothPlane<2> }, { 7, smoothPlane<7> }, { 8, smoothPlane<8> } };
    struct Size {
        long w, h;
    };
    const Size sizes[] = { { 1, 1 }, { 3, 40 }, { 40, 2 }, { 23, 17 } };
    for (const Size& size : sizes)
        for (const Radius& radius : radii)
            for (bool white : { false, true }) {
                auto img = white ? uniform(size.w, size.h, { 255, 255, 255 })
                                 : randomImage(size.w, size.h, 11 + radius.r);
                // A dark corner puts desaturation and a ratio other than 1 into the white pictures
                // too. At 1 x 1 this pixel is the whole image.
                setPixel(*img, 0, 0, { 30, 0, 0 });
                const std::vector<int> want = expectedThroughIntensity(*img, radius.onPlane);
                Bmp_Error_Code err = Bmp_Out_Of_Memory;
                ASSERT_EQ(img->Smooth(radius.r, 0.1f, &err), 0);
                EXPECT_EQ(err, Bmp_Success);
                EXPECT_EQ(samples(*img), want) << size.w << " x " << size.h << " radius "
                                               << int(radius.r) << (white ? " white" : "");
            }
}

TEST(ImageBrightness, smoothing_uniform_and_dark_pixels)
{
    struct Case {
        Rgb in, want;
    };
    const Case cases[] = {
        { { 200, 100, 30 }, { 200, 100, 30 } }, // mean 110: ratio 1, unchanged
        { { 20, 20, 20 }, { 20, 20, 20 } },
        { { 30, 0, 0 }, { 10, 10, 10 } }, // mean 10: a uniform grey of the mean
        { { 19, 20, 18 }, { 19, 19, 19 } },
        { { 0, 0, 0 }, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        // Smoothing a uniform plane must change nothing, so each result shows desaturation alone.
        // The borders are compared as well: counting samples outside the image as black would
        // lower the mean there and darken the edge.
        auto img = uniform(9, 7, c.in);
        Bmp_Error_Code err;
        ASSERT_EQ(img->Smooth(2, 0.1f, &err), 0);
        for (long x = 0; x < 9; ++x)
            for (long y = 0; y < 7; ++y)
                ASSERT_EQ(pixel(*img, x, y), c.want) << c.in[0];
    }
}

TEST(ImageBrightness, greyscale_runs_on_plane_and_reports_failure)
{
    struct Case {
        const char* what;
        int (*onImage)(Image&, Bmp_Error_Code*);
        int (*onPlane)(Bitmap&, Bmp_Error_Code*);
    };
    // A greyscale image has no colours to rescale, so the result must equal the plane filter's
    // output exactly. That is why the sharpening strength of 0.7 has no counterpart on the plane
    // side.
    const Case cases[] = {
        { "smooth", [](Image& i, Bmp_Error_Code* e) { return i.Smooth(2, 0.1f, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Smooth(2, e); } },
        { "sharpen is the high-pass itself", [](Image& i, Bmp_Error_Code* e) { return i.Sharpen(1, 0.7f, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Sharpen(1, e); } },
        { "stretch 0 is the plain stretch", [](Image& i, Bmp_Error_Code* e) { return i.LinearStretchHistogram(0, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(e); } },
        { "stretch 10 is the cut stretch", [](Image& i, Bmp_Error_Code* e) { return i.LinearStretchHistogram(10, e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.LinearStretchHistogram(10, e); } },
        { "equalize", [](Image& i, Bmp_Error_Code* e) { return i.Equalize(e); },
          [](Bitmap& p, Bmp_Error_Code* e) { return p.Equalize(e); } },
    };
    for (const Case& c : cases) {
        auto img = randomImage(12, 10, 6, Image_Color_Greyscale);
        Bmp_Error_Code err;
        Bitmap want(static_cast<const Bitmap*>(img->GetPlane(0)), &err);
        c.onPlane(want, &err);
        EXPECT_EQ(c.onImage(*img, &err), 0) << c.what;
        for (long x = 0; x < 12; ++x)
            for (long y = 0; y < 10; ++y)
                ASSERT_EQ(img->GetPlane(0)->GetPixel(x, y), want.GetPixel(x, y)) << c.what;
        // Without a place for the error code the filters refuse and return 1.
        EXPECT_EQ(c.onImage(*img, nullptr), 1) << c.what;
    }
}

TEST(ImageBrightness, colour_sharpen_adds_high_pass_by_strength)
{
    auto img = randomImage(15, 11, 7);
    Bmp_Error_Code err;
    std::unique_ptr<Bitmap> before(img->pbmpMakeIntensityBitmap(&err));
    Bitmap after(static_cast<const Bitmap*>(before.get()), &err);
    after.Sharpen(1, &err);
    auto want = randomImage(15, 11, 7);
    // Rebuilds the expected picture by hand: all three colour planes are adjusted with the same
    // pair of mean planes, before and after the high-pass, at strength 0.25.
    for (int i = 0; i < 3; ++i)
        want->GetPlane(i)->Intensify(before.get(), &after, 0.25f, &err);
    ASSERT_EQ(img->Sharpen(1, 0.25f, &err), 0);
    EXPECT_EQ(samples(*img), samples(*want));
}

TEST(ImagePerPlane, every_plane_filtered_or_none)
{
    auto img = randomImage(6, 5, 8);
    auto original = randomImage(6, 5, 8);
    Bmp_Error_Code err = Bmp_Out_Of_Memory;
    ASSERT_EQ(img->Negative(&err), 0);
    EXPECT_EQ(err, Bmp_Success);
    for (long x = 0; x < 6; ++x)
        for (long y = 0; y < 5; ++y) {
            const Rgb a = pixel(*img, x, y), b = pixel(*original, x, y);
            ASSERT_EQ(a, (Rgb { 255 - b[0], 255 - b[1], 255 - b[2] }));
        }
    ASSERT_EQ(img->FlipHorizontal(&err), 0);
    ASSERT_EQ(img->FlipVertical(&err), 0);
    ASSERT_EQ(img->Scale(0, &err), 0);
    ASSERT_EQ(img->Mosaic(1, &err), 0);
    ASSERT_EQ(img->Scale(1.0f, &err), 0);
    // The two flips move the pixel at (5, 4) to (0, 0). The scale and mosaic calls between must
    // leave it alone, so only the negative shows in its value.
    EXPECT_EQ(pixel(*img, 0, 0)[2], 255 - pixel(*original, 5, 4)[2]);

    const std::vector<int> before = samples(*img);
    // A negative factor and a null error pointer are both refused. The single comparison at the
    // end covers the two calls, so neither may have touched even one plane.
    EXPECT_EQ(img->Scale(-0.5f, &err), 1);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
    EXPECT_EQ(img->Mosaic(2, nullptr), 1);
    EXPECT_EQ(samples(*img), before);
}

} // namespace
