// The update passes against a generated catalogue of 10^6 active and 10^5
// inactive cameras: a 10^5-entry remove list, a 10^5-entry add list and a
// 10^5-entry modify list (5 * 10^4 pairs), each half matching. Each pass
// counts its changes and applies them; the time of both is reported.
#include "bench/catalogue/BenchSupport.h"
#include "update/AddAlgorithm.h"
#include "update/DeleteAlgorithm.h"
#include "update/ModifyAlgorithm.h"

#include <cstdio>
#include <memory>

namespace {

const char* kBase = "http://127.0.0.1/Vistaro/sw/";

Camera* generated(unsigned long i)
{
    bench::GeneratedCamera g;
    bench::generateCamera(i, g);
    Camera_Error_Code err;
    return new Camera(g.name, g.url, g.page, g.longitude, &err);
}

// Camera i of the catalogue when i < catalogue size, else a new one.
void fill(CameraList& list, unsigned long first, unsigned long count)
{
    for (unsigned long i = first; i < first + count; i++)
        list.addCamera(generated(i));
}

struct Row {
    const char* pass;
    unsigned int remote;
    int count;
    double countS, applyS;
    unsigned int activeAfter, inactiveAfter;
};

template <class Algorithm>
Row run(const char* pass, CameraList& active, CameraList& inactive, CameraList& remote)
{
    Algorithm algorithm(&active, &inactive, kBase);
    auto t0 = std::chrono::steady_clock::now();
    int count = algorithm.getChangeCount(&remote);
    double countS = bench::secondsSince(t0);
    auto t1 = std::chrono::steady_clock::now();
    algorithm.executeChanges(&remote);
    double applyS = bench::secondsSince(t1);
    return { pass, remote.getSize(), count, countS, applyS, active.getSize(), inactive.getSize() };
}

} // namespace

int main()
{
    const unsigned long kActive = 1000000, kInactive = 100000, kRemote = 100000;
    auto active = std::make_unique<CameraList>();
    auto inactive = std::make_unique<CameraList>();
    fill(*active, 0, kActive);
    fill(*inactive, kActive, kInactive);
    double built = bench::peakMiB();

    // Removes: every 20th active camera, then cameras nobody has.
    CameraList removes;
    for (unsigned long k = 0; k < kRemote / 2; k++)
        removes.addCamera(generated(k * 20));
    fill(removes, 5000000, kRemote / 2);

    // Adds: half already known (active or inactive), half new.
    CameraList adds;
    for (unsigned long k = 0; k < kRemote / 2; k++)
        adds.addCamera(generated((k * 22) % (kActive + kInactive)));
    fill(adds, 6000000, kRemote / 2);

    // Modifies: pairs whose old record is an active camera (half of them) or
    // unknown, each renamed to a new record.
    CameraList modifies;
    for (unsigned long k = 0; k < kRemote / 2; k++) {
        modifies.addCamera(generated(k % 2 ? 7000000 + k : k * 19 + 1));
        modifies.addCamera(generated(8000000 + k));
    }

    Row rows[] = {
        run<DeleteAlgorithm>("remove", *active, *inactive, removes),
        run<AddAlgorithm>("add", *active, *inactive, adds),
        run<ModifyAlgorithm>("modify", *active, *inactive, modifies),
    };
    double peak = bench::peakMiB();

    std::printf("Update passes against %lu active and %lu inactive cameras\n", kActive, kInactive);
    std::printf("%8s %8s %9s %8s %8s %8s %12s %14s\n", "pass", "remote", "changes", "count s", "apply s", "total s",
                "active after", "inactive after");
    for (const Row& r : rows)
        std::printf("%8s %8u %9d %8.3f %8.3f %8.3f %12u %14u\n", r.pass, r.remote, r.count, r.countS, r.applyS,
                    r.countS + r.applyS, r.activeAfter, r.inactiveAfter);
    std::printf("peak memory %.1f MiB (%.1f MiB with the lists built, before the passes)\n", peak, built);
    return 0;
}
