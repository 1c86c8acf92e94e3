// Resizing and smoothing, the hot paths of composing one picture, beside the
// blur computed by its plain rule (25 clamped reads per sample) for scale.
#include "imaging/Image.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// The generator starts from the constant seed 1, so a given size yields the same pixels on every
// run and timings stay comparable. The samples are written plane by plane through column pointers,
// x choosing the column and y the sample within it.
std::unique_ptr<Image> randomImage(long w, long h)
{
    Bmp_Error_Code err;
    auto img = std::make_unique<Image>(w, h, 0, 0, Image_Pattern_None, Image_Color_TrueColor, &err);
    std::mt19937 rng(1);
    for (int i = 0; i < 3; ++i)
        for (long x = 0; x < w; ++x) {
            unsigned char* col = img->GetPlane(i)->GetColumn(x);
            for (long y = 0; y < h; ++y)
                col[y] = static_cast<unsigned char>(rng() & 0xFF);
        }
    return img;
}

// A 640 x 480 camera image stretched to 1920 x 1080 and smoothed with radius 2.
void ComposeSingle(benchmark::State& state)
{
    auto source = randomImage(640, 480);
    Bmp_Error_Code err;
    for (auto _ : state) {
        // Resize and Smooth change the picture in place, so each pass starts from a fresh copy of
        // the 640 x 480 source; the copying is part of the measured time.
        Image img(source.get(), &err);
        img.Resize(1920, 1080, &err);
        img.Smooth(2, 0.1f, &err);
        benchmark::DoNotOptimize(img.GetPlane(0)->GetColumn(0)[0]);
    }
}
BENCHMARK(ComposeSingle)->Unit(benchmark::kMillisecond);

// Sixteen 1280 x 720 images fitted into the tiles of a 4 x 4 grid on 1920 x 1080.
void ComposeGrid(benchmark::State& state)
{
    auto source = randomImage(1280, 720);
    Bmp_Error_Code err;
    for (auto _ : state) {
        Image canvas(1920, 1080, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        for (int tile = 0; tile < 16; ++tile) {
            Image img(source.get(), &err);
            img.ResizeKeepAspectRatio(480, 270, &err);
            // A cell is 1920 / 4 = 480 wide and 1080 / 4 = 270 high. Tile 6, for example, goes to
            // column 6 % 4 = 2 and row 6 / 4 = 1, which is (960, 270).
            canvas.Paste((tile % 4) * 480, (tile / 4) * 270, &img, &err);
        }
        benchmark::DoNotOptimize(canvas.GetPlane(0)->GetColumn(0)[0]);
    }
}
BENCHMARK(ComposeGrid)->Unit(benchmark::kMillisecond);

void ResamplePlane(benchmark::State& state)
{
    auto source = randomImage(640, 480);
    Bmp_Error_Code err;
    for (auto _ : state) {
        // Resampling happens in this constructor, so the time covers one plane, including creating
        // and destroying the output.
        Bitmap out(1920, 1080, source->GetPlane(0), &err);
        benchmark::DoNotOptimize(out.GetColumn(0)[0]);
    }
}
BENCHMARK(ResamplePlane)->Unit(benchmark::kMillisecond);

void SmoothPlane(benchmark::State& state)
{
    auto source = randomImage(1920, 1080);
    Bmp_Error_Code err;
    Bitmap plane(static_cast<const Bitmap*>(source->GetPlane(0)), &err);
    for (auto _ : state) {
        // The plane is copied once, before the loop, so no copying is timed; from the second pass
        // on, the input is the previous pass's blurred result.
        plane.Smooth(static_cast<unsigned char>(state.range(0)), &err);
        benchmark::DoNotOptimize(plane.GetColumn(0)[0]);
    }
}
BENCHMARK(SmoothPlane)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

// The blur as its rule reads, for comparison only.
void SmoothPlanePlainRule(benchmark::State& state)
{
    auto source = randomImage(1920, 1080);
    const Bitmap* in = source->GetPlane(0);
    Bmp_Error_Code err;
    // The output is a separate plane because blurring in place would feed already averaged samples
    // into later windows.
    Bitmap out(1920, 1080, &err);
    for (auto _ : state) {
        for (long x = 0; x < 1920; ++x) {
            unsigned char* col = out.GetColumn(x);
            for (long y = 0; y < 1080; ++y) {
                unsigned sum = 0;
                for (long dx = -2; dx <= 2; ++dx)
                    for (long dy = -2; dy <= 2; ++dy)
                        sum += in->pixelAt(x + dx, y + dy);
                // The 5 x 5 window sums to at most 25 * 255 = 6375, so the quotient fits a byte;
                // the division truncates, so a sum of 49 gives 1.
                col[y] = static_cast<unsigned char>(sum / 25);
            }
        }
        benchmark::DoNotOptimize(out.GetColumn(0)[0]);
    }
}
BENCHMARK(SmoothPlanePlainRule)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
