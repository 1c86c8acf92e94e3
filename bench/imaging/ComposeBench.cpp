// One picture composed the way the display pipeline composes it, as a whole
// process, so that compare.sh can time it and take its peak memory beside
// other imaging tools doing the same job.
//
//   bench_compose single OUT IN         640 x 480 -> 1920 x 1080, smoothed,
//                                        captioned, saved at quality 100
//   bench_compose grid OUT IN1 .. IN16   16 tiles fitted into a 4 x 4 grid
//                                        on 1920 x 1080, captioned, saved
//   bench_compose steps OUT IN [RUNS]    the single job in one process, RUNS
//                                        times (25), best time of each step
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/FontHandler.h"
#include "imaging/Image.h"

namespace {

constexpr long kWidth = 1920;
constexpr long kHeight = 1080;

int single(const char* out, const char* in, FontHandler& font)
{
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

int grid(const char* out, char** inputs, int count, FontHandler& font)
{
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

// The single job step by step. After the first run the heap holds freed
// planes, so these figures leave out most first-touch page faults.
int steps(const char* out, const char* in, int runs, FontHandler& font)
{
    const char* names[] = { "decode", "resize", "smooth", "caption", "encode" };
    constexpr int kSteps = 5;
    double best[kSteps];
    std::fill(best, best + kSteps, 1e9);
    for (int run = 0; run < runs; ++run) {
        double took[kSteps];
        auto start = std::chrono::steady_clock::now();
        auto lap = [&](int step) {
            const auto now = std::chrono::steady_clock::now();
            took[step] = std::chrono::duration<double, std::milli>(now - start).count();
            start = now;
        };
        Bmp_Error_Code err;
        Image picture(in, &err);
        if (err != Bmp_Success)
            return 1;
        lap(0);
        picture.Resize(kWidth, kHeight, &err);
        lap(1);
        picture.Smooth(2, 0.1f, &err);
        lap(2);
        font.drawTextGamma(1, 1, 3, &picture, "Harbour webcam, north pier");
        lap(3);
        picture.SetName(out);
        if (picture.Save(Image_Format_JPEG, &err) != 0)
            return 1;
        lap(4);
        for (int i = 0; i < kSteps; ++i)
            best[i] = std::min(best[i], took[i]);
    }
    for (int i = 0; i < kSteps; ++i)
        std::printf("%-8s %6.2f ms\n", names[i], best[i]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<FontHandler> font(FontHandlerFactory::getFontHandler());
    if (argc == 4 && std::strcmp(argv[1], "single") == 0)
        return single(argv[2], argv[3], *font);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "steps") == 0)
        return steps(argv[2], argv[3], argc == 5 ? std::max(1, std::atoi(argv[4])) : 25, *font);
    if (argc >= 4 && std::strcmp(argv[1], "grid") == 0)
        return grid(argv[2], argv + 3, argc - 3, *font);
    std::fprintf(stderr, "usage: %s single OUT IN | grid OUT IN1 .. IN16 | steps OUT IN [RUNS]\n",
                 argv[0]);
    return 2;
}
