// What the screen costs per presented frame without a GPU: a 4:2:2 frame
// converted into a 1920 x 1080 framebuffer (at its own size, and scaled
// from 1280 x 720), and a graphics plane with an icon blended over it.
// Usage: bench_frame_draw [repetitions]   prints median ms per step
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/SoftwareFrame.h"

using namespace software_frame;

namespace {

double medianMs(int repetitions, const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(ms.begin(), ms.begin() + long(ms.size() / 2), ms.end());
    return ms[ms.size() / 2];
}

std::vector<unsigned char> frame(unsigned long w, unsigned long h)
{
    std::vector<unsigned char> bytes(w * h * 2);
    unsigned seed = 7;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int W = 1920, H = 1080;
    std::vector<std::uint32_t> fb(std::size_t(W) * H);
    Target target { fb.data(), W, H, W * 4 };
    Box whole { 0, 0, W, H };
    std::vector<unsigned char> full = frame(W, H), small = frame(1280, 720);
    Video video1080 { full.data(), W, W, H }, video720 { small.data(), 1280, 1280, 720 };
    std::vector<std::uint32_t> plane(std::size_t(W) * H, 0);
    for (int y = 940; y < 1040; ++y) // a pause icon's box, half-transparent edge
        for (int x = 1740; x < 1880; ++x)
            plane[std::size_t(y) * W + std::size_t(x)] = (x < 1750 ? 0x80u : 0xffu) << 24 | 0x202020u;
    Plane p { plane.data(), W, H };
    std::vector<Span> spans;
    double video = medianMs(repetitions, [&] { drawVideo(target, video1080, Place { 0, 0, W, H }, whole); });
    double scaled = medianMs(repetitions, [&] { drawVideo(target, video720, Place { 0, 0, W, H }, whole); });
    double find = medianMs(repetitions, [&] { findSpans(p, spans); });
    double blend = medianMs(repetitions, [&] { blendPlane(target, p, spans, Place { 0, 0, W, H }); });
    double black = medianMs(repetitions, [&] { clearAround(target, whole, Box()); });
    std::printf("1080p frame %.2f ms, 720p frame scaled to 1080p %.2f ms, plane spans %.2f ms, plane blend %.2f ms, "
                "black frame %.2f ms (median of %d)\n",
                video, scaled, find, blend, black, repetitions);
    return fb[std::size_t(W) * 540 + 960] == 1 ? 1 : 0; // keeps the work
}
