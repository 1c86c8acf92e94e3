// bench_net: time and peak memory to download 1 MiB and 10 MiB bodies from
// nginx on 127.0.0.1 with HTTPConnection, beside the curl command fetching
// the same URL in the same run. Goals: within 1.5x curl's time, and a peak
// memory growth of at most 3x the body.
#include "core/Log.h"
#include "net/HTTPConnection.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool downloadOnce(const std::string& url, std::size_t expected)
{
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &err);
    if (err != HTTP_ERROR_NONE || c.retrieve(&err) != 0)
        return false;
    if (c.saveContentInFile("/dev/null", &err) != 0)
        return false;
    return static_cast<std::size_t>(c.getContentLength()) == expected;
}

double oursMs(const std::string& url, std::size_t expected)
{
    auto start = Clock::now();
    if (!downloadOnce(url, expected)) {
        std::fprintf(stderr, "download of %s failed\n", url.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// curl's own transfer time (time_total) and the wall time of the command.
void curlMs(const std::string& url, double* transfer, double* wall)
{
    std::string cmd = "curl -s -o /dev/null -w '%{time_total}' '" + url + "'";
    auto start = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    char out[64] = { 0 };
    if (!p || !std::fgets(out, sizeof out, p)) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    pclose(p);
    *wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    *transfer = std::atof(out) * 1000.0;
}

long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Peak resident growth of one download in this (fresh) process: the peak
// is reset through clear_refs, so start-up does not count.
long measurePeakHere(const std::string& url, std::size_t expected)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    long before = statusKb("VmRSS:");
    return downloadOnce(url, expected) ? statusKb("VmHWM:") - before : -1;
}

// Runs this program again with --peak, so that no heap left over from the
// timed runs hides the download's own memory.
long peakGrowthKb(const std::string& url, std::size_t expected)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = '\0';
    std::string cmd = std::string("'") + self + "' --peak '" + url + "' " + std::to_string(expected);
    FILE* p = popen(cmd.c_str(), "r");
    char out[64] = { 0 };
    long growth = -1;
    if (p && std::fgets(out, sizeof out, p))
        growth = std::atol(out);
    if (p)
        pclose(p);
    return growth;
}

} // namespace

int main(int argc, char** argv)
{
    Log::disable();
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        std::printf("%ld\n", measurePeakHere(argv[2], std::strtoul(argv[3], nullptr, 10)));
        return 0;
    }
    if (!NginxServer::available()) {
        std::printf("nginx is not installed: nothing measured\n");
        return 0;
    }
    TempDir root("vistaro-bench");
    struct Body {
        const char* name;
        std::size_t bytes;
        int runs;
    } bodies[] = { { "1MiB.bin", 1u << 20, 30 }, { "10MiB.bin", 10u << 20, 15 } };
    for (const auto& b : bodies) {
        std::string data(b.bytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 24);
        if (!root.write(b.name, data))
            return 1;
    }
    NginxServer server(root.path());
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "nginx: %s\n", error.c_str());
        return 1;
    }

    bool allMet = true;
    std::printf("%-10s %10s %14s %14s %8s %12s %8s\n", "body", "ours ms", "curl xfer ms", "curl cmd ms",
                "ratio", "peak KiB", "x body");
    for (const auto& b : bodies) {
        std::string url = server.url(std::string("/") + b.name);
        std::vector<double> ours, curlTransfer, curlWall;
        oursMs(url, b.bytes); // warm the page cache and nginx
        for (int i = 0; i < b.runs; ++i) {
            // Interleaved, so both see the same machine load.
            ours.push_back(oursMs(url, b.bytes));
            double t, w;
            curlMs(url, &t, &w);
            curlTransfer.push_back(t);
            curlWall.push_back(w);
        }
        double o = median(ours), ct = median(curlTransfer), cw = median(curlWall);
        long peak = peakGrowthKb(url, b.bytes);
        double ratio = o / ct;
        double times = peak / (b.bytes / 1024.0);
        bool met = ratio <= 1.5 && peak >= 0 && times <= 3.0;
        allMet = allMet && met;
        std::printf("%-10s %10.2f %14.2f %14.2f %8.2f %12ld %8.2f %s\n", b.name, o, ct, cw, ratio, peak, times,
                    met ? "goal met" : "GOAL MISSED");
    }
    std::printf("ratio = ours / curl's own transfer time (time_total); peak = resident growth of one download\n");
    std::printf("%s\n", allMet ? "all goals met" : "some goals missed");
    return 0;
}
