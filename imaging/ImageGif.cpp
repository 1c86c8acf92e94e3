// GIF reading through giflib.
//
// The file is read record by record rather than with DGifSlurp, which would
// keep every frame of an animation and allocate whatever size a hostile image
// descriptor claims. Here only the last image counts and it must cover the
// logical screen, so one raster of screen size is enough; images that do not
// cover the screen are skipped without being decoded.
#include "imaging/Image.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Reads the pixels of the current image into raster rows in display order.
// Interlaced images arrive in the four GIF passes and are put in place here
// (this is the only place the pass order is undone).
bool readRaster(GifFileType* gif, std::vector<GifPixelType>& raster, int width, int height)
{
    static const int kStart[4] = { 0, 4, 2, 1 };
    static const int kStep[4] = { 8, 8, 4, 2 };
    GifPixelType* base = raster.data();
    if (!gif->Image.Interlace) {
        for (int y = 0; y < height; ++y)
            if (DGifGetLine(gif, base + static_cast<size_t>(y) * width, width) == GIF_ERROR)
                return false;
        return true;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            if (DGifGetLine(gif, base + static_cast<size_t>(y) * width, width) == GIF_ERROR)
                return false;
    return true;
}

// Consumes the compressed data of an image that is not used.
bool skipImage(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

bool skipExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

} // namespace

int Image::ReadGifImage(const char* path, Bmp_Error_Code* err)
{
    *err = Bmp_Success;
    format = Image_Format_GIF;
    releasePlanes();
    std::free(name);
    name = strdup(path);
    if (name == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }

    int openError = 0;
    GifPtr gif(DGifOpenFileName(path, &openError));
    if (!gif) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    const ColorMapObject* map = gif->SColorMap;
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0 || screenWidth <= 0 || screenHeight <= 0) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    // Refuse a claimed size before any pixel memory is taken.
    if (static_cast<long long>(screenWidth) * screenHeight > Max_Load_Pixels) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }

    std::vector<GifPixelType> raster;
    bool haveImage = false; // the last image seen covers the screen and was read
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            *err = Bmp_Gif_Error;
            return 1;
        }
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!skipExtension(gif.get())) {
                *err = Bmp_Gif_Error;
                return 1;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            *err = Bmp_Gif_Error;
            return 1;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            *err = Bmp_Gif_Error;
            return 1;
        }
        const GifImageDesc& desc = gif->Image;
        haveImage = desc.Left == 0 && desc.Top == 0 && desc.Width == screenWidth && desc.Height == screenHeight;
        if (!haveImage) {
            if (!skipImage(gif.get())) {
                *err = Bmp_Gif_Error;
                return 1;
            }
            continue;
        }
        if (raster.empty()) {
            try {
                raster.resize(static_cast<size_t>(screenWidth) * screenHeight);
            } catch (const std::bad_alloc&) {
                *err = Bmp_Out_Of_Memory;
                return 1;
            }
        }
        if (!readRaster(gif.get(), raster, screenWidth, screenHeight)) {
            *err = Bmp_Gif_Error;
            return 1;
        }
    }
    if (!haveImage) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    // Every index must name an entry of the global map.
    const int colorCount = map->ColorCount;
    for (GifPixelType index : raster)
        if (index >= colorCount) {
            *err = Bmp_Gif_Error;
            return 1;
        }

    // True Color at the first entry whose blue differs from (red == green);
    // a map of greys other than (1, 1, 1) therefore counts as colour.
    colorType = Image_Color_Greyscale;
    for (int i = 0; i < colorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        if (c.Blue != (c.Red == c.Green ? 1 : 0)) {
            colorType = Image_Color_TrueColor;
            break;
        }
    }

    width = screenWidth;
    height = screenHeight;
    const int planeCount = colorType == Image_Color_TrueColor ? 3 : 1;
    for (int i = 0; i < planeCount; ++i) {
        planes[i] = new (std::nothrow) Bitmap(width, height, err);
        if (planes[i] == nullptr)
            *err = Bmp_Out_Of_Memory;
        if (*err != Bmp_Success)
            return 1;
    }
    const GifColorType* colors = map->Colors;
    for (long x = 0; x < width; ++x) {
        unsigned char* red = planes[0]->GetColumn(x);
        const GifPixelType* source = raster.data() + x;
        if (planeCount == 1) {
            for (long y = 0; y < height; ++y)
                red[y] = colors[source[y * width]].Red;
            continue;
        }
        unsigned char* blue = planes[1]->GetColumn(x);
        unsigned char* green = planes[2]->GetColumn(x);
        for (long y = 0; y < height; ++y) {
            const GifColorType& c = colors[source[y * width]];
            red[y] = c.Red;
            blue[y] = c.Blue;
            green[y] = c.Green;
        }
    }

    int closeError = 0;
    if (DGifCloseFile(gif.release(), &closeError) == GIF_ERROR) {
        *err = Bmp_Gif_Error; // the planes stay
        return 1;
    }
    return 0;
}
