// One picture composed the way the display pipeline composes it, as a whole
// process, so that compare.sh can time it and take its peak memory beside
// other imaging tools doing the same job.
//
//   bench_compose single OUT IN         640 x 480 -> 1920 x 1080, smoothed,
//                                        captioned, saved at quality 100
//   bench_compose grid OUT IN1 .. IN16   16 tiles fitted into a 4 x 4 grid
//                                        on 1920 x 1080, captioned, saved
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/FontHandler.h"
#include "imaging/Image.h"

namespace {

constexpr long kWidth = 1920;
constexpr long kHeight = 1080;

int single(const char* out, const char* in, FontHandler& font) {
    Bmp_Error_Code err;
    Image picture(in, &err);
    if (err != Bmp_Success) {
        std::fprintf(stderr, "cannot load %s: %s\n", in, bmpErrorText(err));
        return 1;
    }
    picture.Resize(kWidth, kHeight, &err);
    picture.Smooth(2, 0.1f, &err);
    font.drawTextGamma(1, 1, 3, &picture, "Harbour webcam, north pier");
    picture.SetName(out);
    return picture.Save(Image_Format_JPEG, &err) == 0 ? 0 : 1;
}

int grid(const char* out, char** inputs, int count, FontHandler& font) {
    constexpr int kGrid = 4;
    Bmp_Error_Code err;
    Image canvas(kWidth, kHeight, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success)
        return 1;
    const long cellWidth = kWidth / kGrid, cellHeight = kHeight / kGrid;
    for (int k = 0; k < kGrid * kGrid && k < count; ++k) {
        Image tile(inputs[k], &err);
        if (err != Bmp_Success)
            continue;
        if (tile.ResizeKeepAspectRatio(cellWidth, cellHeight, &err) != 0)
            continue;
        font.drawTextGamma(1, 1, 1, &tile, "Camera");
        canvas.Paste(cellWidth * (k % kGrid), cellHeight * (k / kGrid), &tile, &err);
    }
    canvas.SetName(out);
    return canvas.Save(Image_Format_JPEG, &err) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<FontHandler> font(FontHandlerFactory::getFontHandler());
    if (argc == 4 && std::strcmp(argv[1], "single") == 0)
        return single(argv[2], argv[3], *font);
    if (argc >= 4 && std::strcmp(argv[1], "grid") == 0)
        return grid(argv[2], argv + 3, argc - 3, *font);
    std::fprintf(stderr, "usage: %s single OUT IN | grid OUT IN1 .. IN16\n", argv[0]);
    return 2;
}
