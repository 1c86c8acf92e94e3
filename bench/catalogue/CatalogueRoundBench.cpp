// Read, sort by longitude and write back a generated catalogue of 10^4, 10^5
// and 10^6 cameras, each size in a process of its own: time of each step,
// peak memory against the file size, and growth from one size to the next.
//
//   bench_catalogue            all sizes, table with growth
//   bench_catalogue --size N   one size, one row (used by the above)
#include "bench/catalogue/BenchSupport.h"
#include "catalogue/CameraList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int runOne(unsigned long n)
{
    char dir[] = "/tmp/vistaro-catalogue-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string path = std::string(dir) + "/image.dat";
    if (!bench::writeGeneratedCatalogue(path, n))
        return 1;
    struct stat st;
    stat(path.c_str(), &st);
    double fileMiB = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    double before = bench::peakMiB();

    auto t0 = std::chrono::steady_clock::now();
    CameraList* list = new CameraList();
    int readResult = list->read(path.c_str());
    double readS = bench::secondsSince(t0);

    auto t1 = std::chrono::steady_clock::now();
    list->sort(CAM_ATTR_LONGITUDE, SORT_ASCENDING);
    double sortS = bench::secondsSince(t1);

    auto t2 = std::chrono::steady_clock::now();
    int writeResult = list->write(path.c_str());
    double writeS = bench::secondsSince(t2);
    double peak = bench::peakMiB();
    unsigned int size = list->getSize();
    delete list;

    std::filesystem::remove_all(dir);
    if (readResult != 0 || writeResult != 0 || size != n) {
        std::fprintf(stderr, "round failed: read %d write %d size %u\n", readResult, writeResult, size);
        return 1;
    }
    // n, file MiB, read s, sort s, write s, total s, peak MiB, peak before reading
    std::printf("%lu %.1f %.3f %.3f %.3f %.3f %.1f %.1f\n", n, fileMiB, readS, sortS, writeS, readS + sortS + writeS,
                peak, before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0)
        return runOne(std::strtoul(argv[2], nullptr, 10));

    std::printf("Catalogue round: read, sort by longitude, write (fsync + rename)\n");
    std::printf("Peak is the process's VmHWM; round is the peak less what the process held before reading.\n");
    std::printf("%9s %9s %8s %8s %8s %8s %8s %9s %9s %10s %11s\n", "cameras", "file MiB", "read s", "sort s",
                "write s", "total s", "growth", "peak MiB", "peak/file", "round MiB", "round/file");
    const unsigned long sizes[] = { 10000, 100000, 1000000 };
    double previous = 0;
    for (unsigned long n : sizes) {
        // Each size in a child, reporting one row on a pipe.
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::string arg = std::to_string(n);
            execl("/proc/self/exe", argv[0], "--size", arg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char row[512] = { 0 };
        FILE* in = fdopen(fds[0], "r");
        bool got = in && std::fgets(row, sizeof row, in);
        if (in)
            std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        unsigned long cams;
        double file, readS, sortS, writeS, total, peak, before;
        if (!got || std::sscanf(row, "%lu %lf %lf %lf %lf %lf %lf %lf", &cams, &file, &readS, &sortS, &writeS, &total, &peak, &before) != 8) {
            std::fprintf(stderr, "size %lu failed\n", n);
            return 1;
        }
        char growth[32] = "-";
        if (previous > 0)
            std::snprintf(growth, sizeof growth, "x%.1f", total / previous);
        std::printf("%9lu %9.1f %8.3f %8.3f %8.3f %8.3f %8s %9.1f %9.2f %10.1f %11.2f\n", cams, file, readS, sortS,
                    writeS, total, growth, peak, peak / file, peak - before, (peak - before) / file);
        previous = total;
    }
    std::printf("n log n growth per 10x: x%.1f (10^4 to 10^5), x%.1f (10^5 to 10^6)\n",
                10.0 * std::log(1e5) / std::log(1e4), 10.0 * std::log(1e6) / std::log(1e5));
    return 0;
}
