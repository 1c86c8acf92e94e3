// Text drawing on Image: the one-row glyph lift, blending, clipping, outline.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/FontTable.h"
#include "imaging/Image.h"

namespace {

std::unique_ptr<Image> canvas(long width, long height, unsigned char value,
                              Image_Color_Type type = Image_Color_TrueColor)
{
    Bmp_Error_Code err;
    return std::make_unique<Image>(width, height, value, 0, Image_Pattern_Fill, type, &err);
}

// Drawn row r of glyph g is stored byte g * 16 + r + 1 (blank past the table).
bool inkAt(unsigned code, int row, int column)
{
    const unsigned index = code * 16 + row + 1;
    const unsigned char bits = index < 4096 ? aucFont[index] : 0;
    return (bits >> (7 - column)) & 1;
}

TEST(TextTest, glyphs_are_drawn_one_stored_row_up)
{
    // A (its top in drawn row 1), the light shade (its last row borrowed from
    // the next shade glyph), and the last glyph (its last row past the table).
    for (unsigned code : { 0x41u, 0xB0u, 0xFFu }) {
        SCOPED_TRACE(code);
        auto image = canvas(8, 16, 0);
        const char text[2] = { static_cast<char>(code), 0 };
        Bmp_Error_Code err = Bmp_Invalid_Argument;
        EXPECT_EQ(image->DrawString(0, 0, text, aucFont, 1, 255, -1, &err), 0);
        EXPECT_EQ(err, Bmp_Success);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(image->GetPlane(p)->GetPixel(x, y), inkAt(code, y, x) ? 255 : 0)
                        << "x " << x << " y " << y << " plane " << p;
    }
    // The A as the classic font has it: row 0 empty, its apex at column 3 of row 1.
    auto image = canvas(8, 16, 0);
    Bmp_Error_Code err;
    image->DrawString(0, 0, "A", aucFont, 1, 255, -1, &err);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(image->GetPlane(0)->GetPixel(x, 0), 0);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(3, 1), 255);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(2, 1), 0);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(0, 15), 0);
}

TEST(TextTest, blended_text_lightens_glyphs_and_halves_the_cell)
{
    auto image = canvas(20, 20, 100);
    Bmp_Error_Code err;
    image->DrawGammaString(2, 1, "A", aucFont, 1, 255, 0, &err);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(2 + 3, 1 + 1), 177); // apex of the A
    EXPECT_EQ(image->GetPlane(2)->GetPixel(2 + 0, 1 + 0), 50); // cell, no ink
    EXPECT_EQ(image->GetPlane(1)->GetPixel(2 + 7, 1 + 15), 50); // last cell pixel
    EXPECT_EQ(image->GetPlane(0)->GetPixel(1, 1), 100); // left of the cell
    EXPECT_EQ(image->GetPlane(0)->GetPixel(10, 1), 100); // right of the cell
    EXPECT_EQ(image->GetPlane(0)->GetPixel(2, 17), 100); // below the cell
    // The transparent form touches glyph pixels only.
    auto clear = canvas(8, 16, 100);
    clear->DrawGammaString(0, 0, "A", aucFont, 1, 255, -1, &err);
    EXPECT_EQ(clear->GetPlane(0)->GetPixel(0, 0), 100);
    EXPECT_EQ(clear->GetPlane(0)->GetPixel(3, 1), 177);
}

TEST(TextTest, scale_blocks_and_pixel_clipping)
{
    // Scale 3: every font pixel is a 3 x 3 block; the second character starts 24 to the right.
    auto image = canvas(48, 48, 0);
    Bmp_Error_Code err;
    image->DrawString(0, 0, "AA", aucFont, 3, 255, 10, &err);
    for (int ch = 0; ch < 2; ++ch)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(image->GetPlane(0)->GetPixel(ch * 24 + x, y),
                          inkAt(0x41, y / 3, x / 3) ? 255 : 10)
                    << ch << " " << x << " " << y;

    // Off the top-left and the bottom-right: only what falls inside is drawn.
    auto small = canvas(6, 6, 0, Image_Color_Greyscale);
    small->DrawString(-3, -5, "A", aucFont, 1, 255, 1, &err);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(small->GetPlane(0)->GetPixel(x, y), inkAt(0x41, y + 5, x + 3) ? 255 : 1);
    EXPECT_EQ(small->GetPlane(0)->GetPixel(5, 0), 0); // beyond the cell's right edge
    small->DrawString(4, 4, "AAAA", aucFont, 5, 77, 77, &err);
    EXPECT_EQ(small->GetPlane(0)->GetPixel(5, 5), 77);

    // Nothing to draw: scale 0 and the empty string.
    auto untouched = canvas(8, 16, 42);
    untouched->DrawString(0, 0, "A", aucFont, 0, 255, 0, &err);
    untouched->DrawGammaString(0, 0, "", aucFont, 1, 255, 0, &err);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(untouched->GetPlane(0)->GetPixel(x, y), 42);
}

TEST(TextTest, control_bytes_are_glyphs_and_high_bytes_are_unsigned)
{
    auto image = canvas(16, 16, 0);
    Bmp_Error_Code err;
    image->DrawString(0, 0, "\n\xDB", aucFont, 1, 255, -1, &err);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ink += image->GetPlane(0)->GetPixel(x, y) == 255;
    EXPECT_GT(ink, 20); // 0x0A is the inverse circle, drawn like any glyph
    EXPECT_EQ(image->GetPlane(0)->GetPixel(8 + 4, 8), 255); // full block
}

TEST(TextTest, outline_is_white_text_with_a_black_border)
{
    auto image = canvas(40, 40, 128);
    Bmp_Error_Code err;
    image->DrawOutlineString(0, 0, "A", aucFont, 2, &err);
    // The apex of the A (column 3, drawn row 1) lands at (2 + 6, 2 + 2), white.
    EXPECT_EQ(image->GetPlane(0)->GetPixel(8, 4), 255);
    // One font pixel above it: black border.
    EXPECT_EQ(image->GetPlane(0)->GetPixel(8, 2), 0);
    // Far from any ink: unchanged.
    EXPECT_EQ(image->GetPlane(0)->GetPixel(0, 0), 128);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(30, 30), 128);
}

TEST(FontTableTest, classic_code_page_437_shapes)
{
    const unsigned char letterA[16] = { 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                        0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00 };
    EXPECT_EQ(std::memcmp(aucFont + 0x41 * 16, letterA, 16), 0);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(aucFont[0xDB * 16 + r], 0xFF); // full block
        EXPECT_EQ(aucFont[0xFF * 16 + r], 0x00); // blank
    }
    int lines = 0, shade = 0, face = 0;
    for (int r = 0; r < 16; ++r) {
        lines += aucFont[0xC4 * 16 + r] == 0xFF;
        shade += __builtin_popcount(aucFont[0xB0 * 16 + r]);
        face += __builtin_popcount(aucFont[0x01 * 16 + r]);
    }
    EXPECT_EQ(lines, 1); // one horizontal line
    EXPECT_EQ(shade, 2 * 16); // a quarter of the cell inked
    EXPECT_GT(face, 20);
}

} // namespace
