// Text drawing onto an Image in an 8 x 16 bitmap font table.
#include "imaging/Image.h"

#include <cstring>

#include "imaging/FontTable.h"

namespace {

enum class Blend { Half,
                   Replace };

// Each glyph is drawn from its second stored row on; its 16th drawn row is
// the first stored row of the next glyph (blank after the last one). The
// captions of the whole system are laid out with this one-row lift.
unsigned char glyphRow(const unsigned char* font, unsigned code, int row)
{
    const unsigned index = code * Font_Glyph_Bytes + row + 1;
    return index < static_cast<unsigned>(Font_Table_Size) ? font[index] : 0;
}

void drawText(Bitmap* const* planes, int planeCount, long width, long height, long x, long y,
              const char* text, const unsigned char* font, int scale, int foreground,
              int background, Blend blend)
{
    if (text == nullptr || font == nullptr || scale <= 0)
        return;
    const long cell = 8L * scale;
    const long length = static_cast<long>(std::strlen(text));
    for (long i = 0; i < length; ++i) {
        const long cellLeft = x + i * cell;
        if (cellLeft >= width)
            break; // every later cell lies further right
        if (cellLeft + cell <= 0)
            continue;
        const unsigned code = static_cast<unsigned char>(text[i]);
        for (int r = 0; r < 16; ++r) {
            const long top = y + static_cast<long>(r) * scale;
            long rowFrom = top < 0 ? 0 : top;
            long rowTo = top + scale > height ? height : top + scale;
            if (rowFrom >= rowTo)
                continue;
            const unsigned char bits = glyphRow(font, code, r);
            for (int k = 0; k < 8; ++k) {
                const bool set = (bits >> (7 - k)) & 1;
                if (!set && background < 0)
                    continue;
                const int value = set ? foreground : background;
                const long left = cellLeft + static_cast<long>(k) * scale;
                long colFrom = left < 0 ? 0 : left;
                long colTo = left + scale > width ? width : left + scale;
                for (int p = 0; p < planeCount; ++p) {
                    for (long px = colFrom; px < colTo; ++px) {
                        unsigned char* column = planes[p]->GetColumn(px);
                        for (long py = rowFrom; py < rowTo; ++py)
                            column[py] = blend == Blend::Half
                                ? static_cast<unsigned char>((column[py] + value) / 2)
                                : static_cast<unsigned char>(value);
                    }
                }
            }
        }
    }
}

// The planes a string is drawn into: all three of a True Color image, the
// one of a Greyscale image, none of an image without planes.
int planesToDraw(Bitmap* const* planes, Image_Color_Type colorType)
{
    if (planes[0] == nullptr)
        return 0;
    return colorType == Image_Color_TrueColor && planes[1] && planes[2] ? 3 : 1;
}

} // namespace

int Image::DrawGammaString(long x, long y, const char* text, const unsigned char* font, int scale,
                           int foreground, int background, Bmp_Error_Code* err)
{
    if (err)
        *err = Bmp_Success;
    drawText(planes, planesToDraw(planes, colorType), width, height, x, y, text, font, scale,
             foreground, background, Blend::Half);
    return 0;
}

int Image::DrawString(long x, long y, const char* text, const unsigned char* font, int scale,
                      int foreground, int background, Bmp_Error_Code* err)
{
    if (err)
        *err = Bmp_Success;
    drawText(planes, planesToDraw(planes, colorType), width, height, x, y, text, font, scale,
             foreground, background, Blend::Replace);
    return 0;
}

int Image::DrawOutlineString(long x, long y, const char* text, const unsigned char* font,
                             int scale, Bmp_Error_Code* err)
{
    const long s = scale;
    // Black at the eight neighbours one font pixel away, then white on top.
    const long offsets[8][2] = { { 0, 0 }, { 2, 2 }, { 0, 2 }, { 2, 0 }, { 1, 0 }, { 1, 2 }, { 0, 1 }, { 2, 1 } };
    for (const auto& offset : offsets)
        DrawString(x + offset[0] * s, y + offset[1] * s, text, font, scale, 0, -1, err);
    DrawString(x + s, y + s, text, font, scale, 255, -1, err);
    return 0;
}
