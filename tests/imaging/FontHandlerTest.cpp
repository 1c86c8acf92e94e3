// Caption placement by the font handler, found from the band it darkens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imaging/FontHandler.h"
#include "imaging/Image.h"

namespace {

// Edges are inclusive, and -1 on every side means that no sample changed.
struct Box {
    long left = -1, top = -1, right = -1, bottom = -1;
};

// The rectangle of changed samples in plane 0 of an image filled with 100.
Box changed(Image& image)
{
    Box box;
    Bitmap* plane = image.GetPlane(0);
    for (long x = 0; x < image.GetWidth(); ++x)
        for (long y = 0; y < image.GetHeight(); ++y)
            if (plane->GetPixel(x, y) != 100) {
                // The test for < 0 lets the first changed sample set the edge, as no coordinate is
                // smaller than -1. Right and bottom need no such test.
                if (box.left < 0 || x < box.left) box.left = x;
                if (box.top < 0 || y < box.top) box.top = y;
                if (x > box.right) box.right = x;
                if (y > box.bottom) box.bottom = y;
            }
    return box;
}

// Canvases are filled with 100, the value that changed() takes as untouched.
class FontHandlerTest : public ::testing::Test {
protected:
    std::unique_ptr<FontHandler> handler { FontHandlerFactory::getFontHandler() };
    std::unique_ptr<Image> canvas(long width, long height,
                                  Image_Color_Type type = Image_Color_TrueColor)
    {
        Bmp_Error_Code err;
        return std::make_unique<Image>(width, height, 100, 0, Image_Pattern_Fill, type, &err);
    }
};

TEST_F(FontHandlerTest, cells_count_from_the_edges)
{
    const struct {
        long column, row;
        int size;
        const char* text;
        long width;
        Box expected;
    } cases[] = {
        { 1, 1, 1, "Harbour", 1024, { 8, 16, 8 + 7 * 8 - 1, 31 } },
        { 1, -2, 2, "http://x", 1024, { 16, 694, 16 + 8 * 16 - 1, 725 } },
        { 1, -1, 3, "Bay", 1024, { 24, 710, 24 + 3 * 24 - 1, 757 } },
        { -1, 1, 1, "Cut off", 1024, { 1016, 16, 1023, 31 } }, // only the first character shows
        { 0, 0, 1, "", 1024, { -1, -1, -1, -1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a fresh canvas, or bands from earlier cases would widen the box.
        auto image = canvas(c.width, 768);
        handler->drawTextGamma(c.column, c.row, c.size, image.get(), c.text);
        Box box = changed(*image);
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.right, c.expected.right);
        EXPECT_EQ(box.bottom, c.expected.bottom);
    }
}

TEST_F(FontHandlerTest, centred_text)
{
    // Left is half of what the text leaves free, rounded down: (1024 - 160) / 2 = 432 and (1023 -
    // 80) / 2 = 471. Twenty characters need 160 pixels of 100, and the negative start becomes 0.
    const struct {
        long width;
        int size;
        std::string text;
        long left;
    } cases[] = {
        { 1024, 2, "0123456789", 432 },
        { 1023, 1, "0123456789", 471 },
        { 100, 1, std::string(20, 'w'), 0 }, // wider than the image: from the left edge, clipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto image = canvas(c.width, 200);
        handler->drawTextGammaCentered(1, c.size, image.get(), c.text.c_str());
        Box box = changed(*image);
        EXPECT_EQ(box.left, c.left);
        EXPECT_EQ(box.top, 16 * c.size);
        // The clipped case ends at the image's last column: min(99, 0 + 160 - 1) = 99.
        EXPECT_EQ(box.right, std::min<long>(c.width - 1, c.left + 8 * c.size * long(c.text.size()) - 1));
    }
}

TEST_F(FontHandlerTest, caption_on_greyscale_changes_its_only_plane)
{
    auto image = canvas(64, 64, Image_Color_Greyscale);
    // Where char is signed this byte reads as -1, so it must be taken as unsigned to reach glyph
    // 255.
    handler->drawTextGamma(1, 1, 1, image.get(), "\xFF");
    // Glyph 255 is blank: its cell is darkened to half.
    EXPECT_EQ(image->GetPlane(0)->GetPixel(8, 16), 50);
    // Cell (1, 1) at size 1 covers x 8 to 15 and y 16 to 31; the two samples checked are its
    // opposite corners.
    EXPECT_EQ(image->GetPlane(0)->GetPixel(15, 31), 50);
    EXPECT_EQ(image->GetPlane(1), nullptr);
}

} // namespace
