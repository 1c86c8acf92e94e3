// GIF reading through giflib.
//
// The file is read record by record rather than with DGifSlurp, which would
// keep every frame of an animation and allocate whatever size a hostile image
// descriptor claims. Only the last image counts, and it must cover the
// logical screen. A first pass walks the records and skips every image's
// compressed data without decoding it, to count the frames and find that
// image; the second decodes that one image alone into one raster of screen
// size.
#include "imaging/Image.h"

#include "core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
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
// Stops early (false) once the program is shutting down.
bool readRaster(GifFileType* gif, std::vector<GifPixelType>& raster, int width, int height)
{
    static const int kStart[4] = { 0, 4, 2, 1 };
    static const int kStep[4] = { 8, 8, 4, 2 };
    constexpr int kRowsPerExitCheck = 64;
    GifPixelType* base = raster.data();
    const bool interlaced = gif->Image.Interlace;
    int rows = 0;
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1) {
            if (++rows % kRowsPerExitCheck == 0 && decode_budget::cancelled())
                return false;
            if (DGifGetLine(gif, base + static_cast<size_t>(y) * width, width) == GIF_ERROR)
                return false;
        }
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

struct FileDescriptor {
    explicit FileDescriptor(int f)
        : fd(f)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// A reader over fd from its first byte. giflib owns the copy it is given
// and closes it, also when the open fails.
GifFileType* openAtStart(int fd, int* error)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    int copy = dup(fd);
    if (copy < 0)
        return nullptr;
    return DGifOpenFileHandle(copy, error);
}

enum class Walk { Ok,
                  Broken,
                  TooManyFrames,
                  Cancelled };

// Walks the records up to the end of the file (show < 0: every image is
// skipped) or up to image number show, which is then left ready for its
// pixels. *images counts the images walked, *lastCovers tells whether the
// last one covers the logical screen.
Walk walkRecords(GifFileType* gif, int show, int* images, bool* lastCovers)
{
    *images = 0;
    *lastCovers = false;
    for (;;) {
        if (decode_budget::cancelled())
            return Walk::Cancelled;
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return Walk::Broken;
        if (record == TERMINATE_RECORD_TYPE)
            return show < 0 ? Walk::Ok : Walk::Broken;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!skipExtension(gif))
                return Walk::Broken;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
            return Walk::Broken;
        const GifImageDesc& desc = gif->Image;
        *lastCovers = desc.Left == 0 && desc.Top == 0 && desc.Width == gif->SWidth && desc.Height == gif->SHeight;
        if (*images == show)
            return Walk::Ok;
        if (++*images > Image::Max_Gif_Frames)
            return Walk::TooManyFrames;
        if (!skipImage(gif))
            return Walk::Broken;
    }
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

    // Both passes read the one file opened here, even if another is renamed
    // over the name meanwhile.
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    int openError = 0;
    GifPtr gif(openAtStart(file.fd, &openError));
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
    // A claimed size is refused before any pixel memory is taken.
    if (!admitDecode(screenWidth, screenHeight, err))
        return 1;
    // First pass: the frames are counted and skipped, none decoded.
    int images = 0;
    bool lastCovers = false;
    switch (walkRecords(gif.get(), -1, &images, &lastCovers)) {
    case Walk::Ok:
        break;
    case Walk::TooManyFrames: {
        char line[600];
        std::snprintf(line, sizeof line, "GIF %s refused: more than %d frames", path, Max_Gif_Frames);
        Log::write(line);
        *err = Bmp_Gif_Error;
        return 1;
    }
    case Walk::Cancelled:
    case Walk::Broken:
        *err = Bmp_Gif_Error;
        return 1;
    }
    if (images == 0 || !lastCovers) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    // Second pass: to the last image, and its pixels alone.
    const int firstColorCount = map->ColorCount;
    gif.reset(openAtStart(file.fd, &openError));
    if (!gif || gif->SWidth != screenWidth || gif->SHeight != screenHeight || !gif->SColorMap
        || gif->SColorMap->ColorCount != firstColorCount) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    map = gif->SColorMap;
    if (walkRecords(gif.get(), images - 1, &images, &lastCovers) != Walk::Ok || !lastCovers) {
        *err = Bmp_Gif_Error;
        return 1;
    }
    std::vector<GifPixelType> raster;
    try {
        raster.resize(static_cast<size_t>(screenWidth) * screenHeight);
    } catch (const std::bad_alloc&) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    if (!readRaster(gif.get(), raster, screenWidth, screenHeight)) {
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
