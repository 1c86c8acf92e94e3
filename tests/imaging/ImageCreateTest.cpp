// Plain images, copies and the small accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "imaging/Image.h"

namespace {

TEST(ImageCreateTest, patterns)
{
    // Starting from an error code shows that the constructor itself reports success.
    Bmp_Error_Code err = Bmp_Invalid_Argument;
    Image grid(25, 12, 200, 0, Image_Pattern_Grid, Image_Color_Greyscale, &err);
    ASSERT_EQ(err, Bmp_Success);
    for (long x = 0; x < 25; ++x)
        for (long y = 0; y < 12; ++y) {
            // In 25 x 12 samples the lines of 0 fall on columns 0, 10 and 20 and on rows 0 and 10.
            const int expected = (x % 10 == 0 || y % 10 == 0) ? 0 : 200;
            ASSERT_EQ(grid.GetPlane(0)->GetPixel(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(grid.GetPlane(1), nullptr);

    // The ramp follows x alone and starts again after 253, so a sample is x % 254: column 254
    // gives 0 and column 299 gives 45.
    Image ramp(300, 2, 0, 0, Image_Pattern_Ramp, Image_Color_Greyscale, &err);
    EXPECT_EQ(ramp.GetPlane(0)->GetPixel(0, 1), 0);
    EXPECT_EQ(ramp.GetPlane(0)->GetPixel(253, 1), 253);
    EXPECT_EQ(ramp.GetPlane(0)->GetPixel(254, 1), 0);
    EXPECT_EQ(ramp.GetPlane(0)->GetPixel(299, 0), 45);

    Image fill(3, 3, 77, 5, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    // The value 77 is passed here too, but without a pattern the samples stay 0.
    Image none(3, 3, 77, 5, Image_Pattern_None, Image_Color_TrueColor, &err);
    Image black(3, 3, 0, 5, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(fill.GetPlane(p)->GetPixel(2, 2), 77) << p; // grey: copies of plane 0
        EXPECT_EQ(none.GetPlane(p)->GetPixel(2, 2), 0) << p;
        // A fill value of 0 must still create all three planes.
        ASSERT_NE(black.GetPlane(p), nullptr);
        EXPECT_EQ(black.GetPlane(p)->GetPixel(1, 1), 0) << p;
    }
    EXPECT_NE(fill.GetPlane(1), fill.GetPlane(2)); // separate planes, not shared

    EXPECT_STREQ(fill.GetName(), "ir.bmp");
    EXPECT_STREQ(fill.GetFormat(), "Bitmap");
    EXPECT_STREQ(fill.GetFormatExtension(), ".bmp");
    EXPECT_STREQ(fill.GetColorType(), "True Color");
    EXPECT_STREQ(grid.GetColorType(), "Greyscale");
}

TEST(ImageCreateTest, copy_is_independent_and_unnamed)
{
    Bmp_Error_Code err;
    Image source(4, 3, 10, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    // Only plane 1 is changed, so a copy that took every plane from plane 0 would be noticed.
    source.GetPlane(1)->SetPixel(3, 2, 99);
    source.SetFormat(Image_Format_JPEG);
    Image copy(&source, &err);
    ASSERT_EQ(err, Bmp_Success);
    EXPECT_EQ(copy.GetName(), nullptr);
    EXPECT_EQ(copy.GetWidth(), 4);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_EQ(copy.GetFormatType(), Image_Format_JPEG);
    EXPECT_EQ(copy.GetPlane(1)->GetPixel(3, 2), 99);
    // Writing to the copy and then reading the source proves that they share no samples.
    copy.GetPlane(1)->SetPixel(3, 2, 1);
    EXPECT_EQ(source.GetPlane(1)->GetPixel(3, 2), 99);

    Image grey(2, 2, 10, 0, Image_Pattern_Fill, Image_Color_Greyscale, &err);
    Image greyCopy(&grey, &err);
    ASSERT_EQ(err, Bmp_Success);
    EXPECT_NE(greyCopy.GetPlane(0), nullptr);
    EXPECT_EQ(greyCopy.GetPlane(1), nullptr);
    EXPECT_EQ(greyCopy.GetPlane(2), nullptr);

    // The cast chooses the copying constructor; a bare nullptr would fit the one taking a path as
    // well.
    Image none(static_cast<Image*>(nullptr), &err);
    EXPECT_EQ(err, Bmp_Invalid_Argument);
}

TEST(ImageCreateTest, description_and_name_extension)
{
    Bmp_Error_Code err;
    Image image(2, 2, 0, 0, Image_Pattern_None, Image_Color_TrueColor, &err);
    // Only the part after the last backslash goes into the description.
    image.SetName("C:\\cams\\harbour.img");
    image.SetFormat(Image_Format_GIF);
    EXPECT_STREQ(image.GetDescription(), "harbour.img -- True Color GIF");
    image.SetName("plain");
    EXPECT_STREQ(image.GetDescription(), "plain -- True Color GIF");
    // A name of 600 characters is longer than the whole description may be: it ends at 511
    // characters.
    std::string longName(600, 'n');
    image.SetName(longName.c_str());
    EXPECT_EQ(std::strlen(image.GetDescription()), 511u);

    // Only what follows the last dot is replaced, so "tmp.0001.img" keeps its number. A name
    // without an extension gets one added.
    const struct {
        const char* name;
        Image_Format_Type format;
        const char* renamed;
    } cases[] = {
        { "tmp.0001.img", Image_Format_GIF, "tmp.0001.gif" },
        { "cam.img", Image_Format_JPEG, "cam.jpg" },
        { "cam", Image_Format_JPEG, "cam.jpg" },
        { "pictures.d/cam", Image_Format_JPEG, "pictures.d/cam.jpg" }, // a dot in a folder is no extension
        { "x.jpg", Image_Format_Bitmap, "x.bmp" },
    };
    for (const auto& c : cases) {
        image.SetName(c.name);
        // The format has to be set before SetNameExtension(), which picks the new extension from
        // it. The call returns the new name and also stores it in the image.
        image.SetFormat(c.format);
        EXPECT_STREQ(image.SetNameExtension(), c.renamed);
        EXPECT_STREQ(image.GetName(), c.renamed);
    }
}

} // namespace
