// camsim: plays a set of public webcams and the catalogue update server on 127.0.0.1.
#include "tools/camsim/Catalogue.h"
#include "tools/camsim/Options.h"
#include "tools/camsim/SimServer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace camsim;

namespace {

// Gone, or a zombie that nobody has reaped yet.
bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool writeOutputs(const SimOptions& options, const Catalogue& catalogue, int port)
{
    std::string error;
    if (!options.dir.empty()) {
        if (::mkdir(options.dir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "camsim: cannot create %s\n", options.dir.c_str());
            return false;
        }
        if (!writeFileAtomically(options.dir + "/image.dat", formatCameraList(catalogue.active), error) || !writeFileAtomically(options.dir + "/inactive.dat", formatCameraList(catalogue.inactive), error)) {
            std::fprintf(stderr, "camsim: %s\n", error.c_str());
            return false;
        }
    }
    if (!options.manifest.empty() && !writeFileAtomically(options.manifest, formatManifest(catalogue), error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return false;
    }
    // Last: whoever waits for this file finds everything else in place.
    if (!options.portFile.empty() && !writeFileAtomically(options.portFile, std::to_string(port) + "\n", error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string message;
    switch (parseOptions(argc, argv, options, message)) {
    case ParseResult::Help:
        std::fputs(usageText(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "camsim: %s (camsim --help lists the options)\n", message.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }

    // Picture canvases (up to several MB) are mapped and returned on free, instead of being
    // kept in every worker thread's arena once the threshold has crept up past their size.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);

    // Signals are taken by the watcher below; every other thread keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a viewer hanging up mid-picture is routine

    SimServer server(options);
    int port = server.bind(options.port, message);
    if (port < 0) {
        std::fprintf(stderr, "camsim: %s\n", message.c_str());
        return 1;
    }
    Catalogue catalogue = buildCatalogue(options, port);
    server.serve(catalogue);
    if (!writeOutputs(options, catalogue, port))
        return 1;
    std::printf("camsim: listening on http://127.0.0.1:%d/ with %zu cameras in image.dat, %zu in inactive.dat\n",
                port, catalogue.active.size(), catalogue.inactive.size());
    std::fflush(stdout);

    std::atomic<bool> listenReturned { false };
    std::thread watcher([&] {
        const timespec tick { 0, 200 * 1000 * 1000 };
        bool stopRequested = false;
        while (!listenReturned) {
            if (!stopRequested) {
                int sig = sigtimedwait(&stopSignals, nullptr, &tick);
                if (sig > 0 || (options.parentPid != 0 && processGone(options.parentPid)))
                    stopRequested = true;
            } else {
                // Repeated: a stop that lands before the server loop starts would be lost.
                server.stop();
                nanosleep(&tick, nullptr);
            }
        }
    });
    bool served = server.listen();
    listenReturned = true;
    watcher.join();
    return served ? 0 : 1;
}
