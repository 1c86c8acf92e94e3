#include "display/LiveCaption.h"

#include "core/Globals.h"
#include "imaging/Bitmap.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"

#include <algorithm>

std::shared_ptr<const LiveCaption> drawLiveCaption(const std::string& text, int size, long maxWidth)
{
    if (text.empty() || !fontHandler || size < 1)
        return nullptr;
    // Column 1 and row 1 in cells of 8 x 16 times size, one spare cell after.
    long width = std::min<long>(maxWidth, static_cast<long>(text.size() + 3) * 8 * size);
    long height = 2 * 16 * size + 2 * size;
    if (width <= 0)
        return nullptr;
    // Drawn over black and over white: from the two, each pixel's colour
    // and coverage follow (over black: a * c; over white: a * c + (1 - a)).
    Bmp_Error_Code err = Bmp_Success;
    Image dark(width, height, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success)
        return nullptr;
    Image light(width, height, 255, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success)
        return nullptr;
    fontHandler->drawTextGamma(1, 1, size, &dark, text.c_str());
    fontHandler->drawTextGamma(1, 1, size, &light, text.c_str());
    auto caption = std::make_shared<LiveCaption>();
    caption->width = static_cast<unsigned>(width);
    caption->height = static_cast<unsigned>(height);
    caption->pixels.assign(static_cast<std::size_t>(width * height), 0);
    for (long x = 0; x < width; ++x) {
        const unsigned char* d[3];
        const unsigned char* l[3];
        for (int p = 0; p < 3; ++p) {
            d[p] = dark.GetPlane(p)->GetColumn(x);
            l[p] = light.GetPlane(p)->GetColumn(x);
        }
        for (long y = 0; y < height; ++y) {
            // The largest channel difference: 255 - coverage * 255.
            int spread = 0;
            for (int p = 0; p < 3; ++p)
                spread = std::max(spread, int(l[p][y]) - int(d[p][y]));
            int alpha = 255 - std::clamp(spread, 0, 255);
            if (alpha == 0)
                continue;
            std::uint32_t pixel = std::uint32_t(alpha) << 24;
            for (int p = 0; p < 3; ++p) {
                int c = std::clamp((int(d[p][y]) * 255 + alpha / 2) / alpha, 0, 255);
                pixel |= std::uint32_t(c) << (16 - 8 * p);
            }
            caption->pixels[static_cast<std::size_t>(y * width + x)] = pixel;
        }
    }
    return caption;
}
