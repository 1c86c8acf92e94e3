// The web service's catalogue edits against a generated catalogue of 10^4
// and 10^5 active cameras: a snapshot (GET /api/cameras), and an add, a
// patch and a removal, each written to image.dat before it returns; the
// median and slowest of several, and the peak memory.
//
//   bench_catalogue_edit
#include "app/CatalogueService.h"
#include "bench/catalogue/BenchSupport.h"
#include "catalogue/CameraList.h"
#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Samples of one operation in milliseconds. The median sorts them in place and takes index size /
// 2, so nine samples give the fifth smallest; with no samples both results are 0.
struct Times {
    std::vector<double> ms;
    void add(double seconds) { ms.push_back(seconds * 1000); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double slowest() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Measures one catalogue size and prints its row; returns 1 when the file cannot be written or an
// edit fails. Both sizes use the same directory, so the second run overwrites the first one's
// image.dat.
int runOne(const std::string& dir, unsigned long n)
{
    std::string path = dir + "/image.dat";
    if (!bench::writeGeneratedCatalogue(path, n))
        return 1;
    // Started after the file is generated, so the load time covers only reading and installing it.
    auto t0 = std::chrono::steady_clock::now();
    installCatalogue(std::make_unique<CameraList>(path.c_str()), std::make_unique<CameraList>(),
                     path, dir + "/inactive.dat");
    double installMs = bench::secondsSince(t0) * 1000;

    constexpr int kRounds = 9;
    Times snapshot, add, patch, remove;
    for (int r = 0; r < kRounds; ++r) {
        auto t = std::chrono::steady_clock::now();
        // Each edit passes on the version returned by the step before it: snapshot to add, add to
        // patch, patch to removal.
        CatalogueSnapshot s = catalogueSnapshot();
        snapshot.add(bench::secondsSince(t));

        // The round number keeps the URLs distinct, and building the string before the clock
        // starts keeps it out of the add time.
        std::string url = "http://127.0.0.1:9/bench-" + std::to_string(r) + ".jpg";
        t = std::chrono::steady_clock::now();
        EditOutcome added = addCatalogueCamera(s.version, { "Bench", url, "", 1.5, true });
        add.add(bench::secondsSince(t));

        CameraPatch p;
        p.name = "Bench renamed";
        t = std::chrono::steady_clock::now();
        EditOutcome patched = patchCatalogueCamera(added.version, added.id, p);
        patch.add(bench::secondsSince(t));

        t = std::chrono::steady_clock::now();
        // Removing the camera just added brings the catalogue back to n entries, so every round
        // measures the same size.
        EditOutcome removed = removeCatalogueCamera(patched.version, added.id);
        remove.add(bench::secondsSince(t));
        // A refused edit would leave a meaningless time, so one failure drops the whole row.
        if (added.result != EditResult::Ok || patched.result != EditResult::Ok || removed.result != EditResult::Ok) {
            std::fprintf(stderr, "edit failed: %s %s %s\n", added.message.c_str(), patched.message.c_str(),
                         removed.message.c_str());
            return 1;
        }
    }
    std::printf("%9lu %9.1f %9.2f/%-7.2f %9.2f/%-7.2f %9.2f/%-7.2f %9.2f/%-7.2f %9.1f\n", n, installMs,
                snapshot.median(), snapshot.slowest(), add.median(), add.slowest(), patch.median(), patch.slowest(),
                remove.median(), remove.slowest(), bench::peakMiB());
    // Closed before the next size is installed and before main deletes the directory holding its
    // files.
    closeCatalogue();
    return 0;
}

} // namespace

int main()
{
    Log::disable();
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/vistaro-catalogue-edit-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    setenv("VISTARO_SETTINGS_DB", (std::string(dir) + "/settings.db").c_str(), 1);
    std::printf("Catalogue edits, each written to image.dat (fsync) before it returns; ms median/slowest of 9\n");
    std::printf("%9s %9s %17s %17s %17s %17s %9s\n", "cameras", "load ms", "snapshot", "add", "patch", "remove",
                "peak MiB");
    int status = 0;
    // Smallest first: peak memory covers the whole process and never falls, so the larger run
    // would otherwise hide the smaller one's figure. The |= keeps a failure while still running
    // the other size.
    for (unsigned long n : { 10000ul, 100000ul })
        status |= runOne(dir, n);
    std::filesystem::remove_all(dir);
    return status;
}
