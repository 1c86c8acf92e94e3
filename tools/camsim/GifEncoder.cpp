/*
 * Maps a canvas onto a fixed 256-colour palette and feeds it line by line to giflib, which
 * delivers the compressed bytes through a callback into the caller's string. The quantiser tables
 * are built once at start-up and only read afterwards, so threads can encode at the same time
 * without a lock. Their indices must match the order in which encodeGif fills the palette: cube
 * first, greys after. The string holds a complete GIF only once the file has been closed.
 */
#include "tools/camsim/Encoders.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace camsim {

namespace {

    // 216 colours of a 6 x 6 x 6 cube, then 40 greys for the many near-grey surfaces
    // (roads, walls, captions) that the cube alone would tint.
    constexpr int kLevels = 6;
    constexpr int kCubeColours = kLevels * kLevels * kLevels;
    constexpr int kGreys = 256 - kCubeColours;

    int writeToString(GifFileType* gif, const GifByteType* data, int length)
    {
        static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
        return length;
    }

    struct Quantiser {
        std::array<uint8_t, 256> level; // colour value -> nearest cube level
        std::array<uint8_t, 256> grey; // grey value -> palette index
    };

    Quantiser buildQuantiser()
    {
        Quantiser q {};
        for (int v = 0; v < 256; ++v) {
            // Adding 127 before dividing by 255 rounds to the nearest step: 25 gives cube level 0,
            // 26 gives 1 and 255 gives 5.
            q.level[size_t(v)] = uint8_t((v * (kLevels - 1) + 127) / 255);
            q.grey[size_t(v)] = uint8_t(kCubeColours + (v * (kGreys - 1) + 127) / 255);
        }
        return q;
    }

    const Quantiser kQuantiser = buildQuantiser();

    GifPixelType paletteIndex(const uint8_t* p)
    {
        int high = std::max({ p[0], p[1], p[2] }), low = std::min({ p[0], p[1], p[2] });
        // Channels less than 16 apart count as grey: {70, 70, 75} averages 71 and gets index 227,
        // whose palette entry is 71. Pure red goes to the cube at 5 * 36 = 180.
        if (high - low < 16)
            return kQuantiser.grey[size_t((p[0] + p[1] + p[2]) / 3)];
        return GifPixelType((kQuantiser.level[p[0]] * kLevels + kQuantiser.level[p[1]]) * kLevels + kQuantiser.level[p[2]]);
    }

    // Deleter for the early returns, where an error is already being reported and the result of
    // closing no longer matters.
    void closeGif(GifFileType* gif)
    {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }

} // namespace

bool encodeGif(const Canvas& canvas, std::string& out, std::string& error)
{
    std::array<GifColorType, 256> colours {};
    size_t n = 0;
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b)
                colours[n++] = { GifByteType(r * 51), GifByteType(g * 51), GifByteType(b * 51) };
    for (int i = 0; i < kGreys; ++i, ++n) {
        auto v = GifByteType(i * 255 / (kGreys - 1));
        colours[n] = { v, v, v };
    }

    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(GifMakeMapObject(256, colours.data()),
                                                                     &GifFreeMapObject);
    out.clear();
    int code = 0;
    std::unique_ptr<GifFileType, decltype(&closeGif)> gif(EGifOpen(&out, writeToString, &code), &closeGif);
    if (!map || !gif) {
        error = "cannot start a GIF: " + std::string(GifErrorString(code) ? GifErrorString(code) : "out of memory");
        return false;
    }
    int w = canvas.width(), h = canvas.height();
    if (EGifPutScreenDesc(gif.get(), w, h, 8, 0, map.get()) == GIF_ERROR || EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) == GIF_ERROR) {
        error = "cannot write the GIF header";
        return false;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = canvas.row(y);
        for (int x = 0; x < w; ++x, p += 3)
            line[size_t(x)] = paletteIndex(p);
        if (EGifPutLine(gif.get(), line.data(), w) == GIF_ERROR) {
            error = "cannot write a GIF line";
            return false;
        }
    }
    int closeError = 0;
    // Closing writes the trailer, so its result decides success. release() comes first, or the
    // deleter would close the file a second time.
    if (EGifCloseFile(gif.release(), &closeError) == GIF_ERROR) {
        error = "cannot finish the GIF";
        return false;
    }
    return true;
}

} // namespace camsim
