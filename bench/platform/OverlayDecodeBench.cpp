// What the main window does for every new picture: decode the JPEG straight
// into scaler memory in the overlay format and spread the rows to the pitch.
// Usage: bench_overlay_decode picture.jpg [repetitions]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/CascadeJpegFile.h"
#include "platform/VideoScaler.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture.jpg [repetitions]\n", argv[0]);
        return 2;
    }
    int repetitions = argc > 2 ? std::atoi(argv[2]) : 1;
    VideoScaler scaler;
    if (!scaler.Open(VideoScaler::kColorFormatVYUY422)) return 1;
    unsigned long checksum = 0;
    for (int i = 0; i < repetitions; ++i) {
        CascadeJpegFile jpeg;
        if (!jpeg.Init(argv[1], CascadeJpegFile::kColorSpaceVYUY422)) return 1;
        unsigned long w = jpeg.GetImageWidth(), h = jpeg.GetImageHeight(), pitch = 0;
        if (!scaler.SetSourceWindow(CascadeDims(w, h), pitch)) return 1;
        unsigned long stride = pitch * 2, size = h * stride;
        unsigned char* vram = scaler.AllocateScalerVRAM(size);
        if (!vram || !jpeg.GetBitmapData(vram, size, CascadeRect(0, 0, w, h), 0, 0, 0)) return 1;
        for (unsigned long r = h; r-- > 0;)
            std::memmove(vram + r * stride, vram + r * w * 2, w * 2);
        checksum += vram[(h / 2) * stride + w];
        scaler.FreeScalerVRAM(vram);
    }
    // Keeps the work from being optimised away.
    std::printf("%lu\n", checksum);
    return 0;
}
