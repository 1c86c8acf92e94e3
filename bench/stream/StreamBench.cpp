// CPU, memory and time to the first picture of one grab from an RTSP
// camera, ours beside `ffmpeg -rtsp_transport tcp -i URL -frames:v 1`, on
// the same streams in the same run. Each grab runs in a child of its own,
// so both sides are measured the same way (wait4's rusage; a grab's media
// process is waited for inside it, so its CPU counts). The streams
// have a keyframe every 2 s and each grab joins wherever they are.
#include "core/Log.h"
#include "media/MediaClient.h"
#include "tests/stream/ScriptServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    bool ok = false;
    double seconds = 0; // request to picture saved
    double cpu = 0; // user + system
    long maxRssKiB = 0;
};

// tv_usec counts millionths, so 1 s 250000 us of user time and 0 s 500000 us of system time give
// 1.75.
double cpuOf(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// The child works on a forked copy of memory, so nothing it stores reaches the parent: only its
// exit status and its usage come back. A true result becomes exit status 0.
template <typename Child>
Run measure(Child child)
{
    Run run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    // _exit skips exit handlers, destructors and stdio flushing, so the child neither cleans up
    // what the parent still uses nor prints buffered text twice.
    if (pid == 0)
        _exit(child() ? 0 : 1);
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up all
    // earlier ones and keep their highest RSS.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpu = cpuOf(usage);
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

// Failed runs count only in the "ok" figure. Times and CPU are sorted apart from each other, so
// the figures on a line need not come from the same run.
void report(const char* who, const std::vector<Run>& runs)
{
    std::vector<double> t, c;
    long rss = 0;
    int ok = 0;
    for (const Run& r : runs) {
        if (!r.ok)
            continue;
        ++ok;
        t.push_back(r.seconds);
        c.push_back(r.cpu);
        rss = std::max(rss, r.maxRssKiB);
    }
    // Returning here also keeps t.back() and the median below from reading empty vectors.
    if (t.empty()) {
        std::printf("  %-26s no picture in %zu tries\n", who, runs.size());
        return;
    }
    std::sort(t.begin(), t.end());
    std::sort(c.begin(), c.end());
    double meanT = 0, meanC = 0;
    for (double v : t)
        meanT += v / t.size();
    for (double v : c)
        meanC += v / c.size();
    // With 8 good runs the median is c[4], the upper of the two middle values.
    std::printf("  %-26s %2d/%zu ok  first picture mean %.2f s, max %.2f s   CPU per grab mean %.0f ms, median %.0f "
                "ms   peak RSS %ld MiB\n",
                who, ok, runs.size(), meanT, t.back(), meanC * 1000, c[c.size() / 2] * 1000, rss / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
    if (!gstreamerRtspAvailable()) {
        std::printf("skipped: GStreamer's RTSP server (python3-gi) or ffmpeg is missing\n");
        return 0;
    }
    Log::disable();
    ScriptServer server;
    std::string error;
    if (!server.start(std::string(VISTARO_STREAM_SCRIPTS) + "/rtsp_server.py", { "--only", "h264,h265" }, 30000, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TempDir dir("vistaro-bench-stream");
    std::printf("One picture per request; keyframe every 2 s (goal: first picture within 2.5 s, CPU at or under "
                "the command line's)\n");
    for (const char* mount : { "/h264", "/h265" }) {
        std::string url = "rtsp://127.0.0.1:" + std::to_string(server.ports()[0]) + mount;
        std::string file = dir.file("grab.jpg");
        std::vector<Run> ours, theirs;
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(measure([&] {
                char message[512];
                bool ok = media::grabStreamPicture(url.c_str(), file.c_str(), message, sizeof message, nullptr,
                                                   std::chrono::steady_clock::now() + std::chrono::seconds(20))
                    == SAVE_URL_OK;
                // Waited for, so its CPU time counts in this child's.
                media::endAllHelpers();
                return ok;
            }));
            theirs.push_back(measure([&] {
                std::string out = dir.file("ffmpeg.jpg");
                execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-y", "-rtsp_transport", "tcp", "-i",
                       url.c_str(), "-frames:v", "1", out.c_str(), static_cast<char*>(nullptr));
                return false;
            }));
        }
        // The viewer keeps its media process between stream cameras: the
        // same grabs one after another through one helper, its start once.
        Run kept = measure([&] {
            bool ok = true;
            for (int i = 0; i < rounds; ++i) {
                char message[512];
                ok = media::grabStreamPicture(url.c_str(), file.c_str(), message, sizeof message, nullptr,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(20))
                        == SAVE_URL_OK
                    && ok;
            }
            media::endAllHelpers();
            return ok;
        });
        std::printf("%s, 1280x720, %s fps:\n", mount + 1, std::string(mount) == "/h265" ? "10" : "25");
        report("vistaro grab (new helper)", ours);
        std::printf("  %-26s %d grabs %s  CPU per grab mean %.0f ms (helper started once)\n", "vistaro grab (kept helper)",
                    rounds, kept.ok ? "ok" : "FAILED", 1000.0 * kept.cpu / rounds);
        report("ffmpeg -frames:v 1", theirs);
    }
    return 0;
}
