// Times the loading of picture files: bench_load [--rounds N] FILE...
// prints, for each, its size, the outcome and the wall time of one load
// (best of N, default 3).
#include "imaging/Image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int rounds = 3;
    int first = 1;
    if (argc > 3 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 1;
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        struct stat st { };
        stat(argv[i], &st);
        double best = 1e30;
        Bmp_Error_Code err = Bmp_Success;
        long w = 0, h = 0;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            Image image(argv[i], &err);
            w = image.GetWidth();
            h = image.GetHeight();
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (s < best)
                best = s;
        }
        std::printf("%-40s %9.1f KB  code %d  %ld x %ld  %.3f s\n", argv[i], st.st_size / 1024.0, static_cast<int>(err), w, h,
                    best);
    }
    return 0;
}
