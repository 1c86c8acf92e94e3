#include "imaging/FontHandler.h"

#include <cstring>
#include <new>

#include "imaging/FontTable.h"
#include "imaging/Image.h"

namespace {

long textTop(long row, int size, Image* image)
{
    // Negative rows count up from the bottom: row -1 at size 1 in an image 480 high gives -16 +
    // 470 = 454.
    long y = row * size * 16;
    if (y < 0)
        y += image->GetHeight() - 10;
    return y;
}

} // namespace

void FontHandlerX::drawTextGamma(long column, long row, int size, Image* image,
                                 const char* text)
{
    if (image == nullptr || text == nullptr)
        return;
    long x = column * size * 8;
    if (x < 0)
        x += image->GetWidth();
    Bmp_Error_Code err;
    image->DrawGammaString(x, textTop(row, size, image), text, aucFont, size, 255, 0, &err);
}

void FontHandlerX::drawTextGammaCentered(long row, int size, Image* image, const char* text)
{
    if (image == nullptr || text == nullptr)
        return;
    const long textWidth = static_cast<long>(std::strlen(text)) * 8 * size;
    const long width = image->GetWidth();
    // Text wider than the image starts at 0, so its beginning stays visible.
    const long x = textWidth > width ? 0 : (width - textWidth) / 2;
    Bmp_Error_Code err;
    image->DrawGammaString(x, textTop(row, size, image), text, aucFont, size, 255, 0, &err);
}

void FontHandlerX::drawTextClearCentered(long row, int size, Image* image, const char* text)
{
    if (image == nullptr || text == nullptr)
        return;
    const long textWidth = static_cast<long>(std::strlen(text)) * 8 * size;
    const long width = image->GetWidth();
    const long x = textWidth > width ? 0 : (width - textWidth) / 2;
    Bmp_Error_Code err;
    image->DrawString(x, textTop(row, size, image), text, aucFont, size, 255, kClearBand, &err);
}

FontHandler* FontHandlerFactory::getFontHandler()
{
    // Null when out of memory, so the caller must check.
    return new (std::nothrow) FontHandlerX();
}
