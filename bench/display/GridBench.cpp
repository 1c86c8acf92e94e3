// The display step as the download threads drive it: after every download
// the newest picture is appended to the saved list and the desktop is
// refreshed, which writes "tmp-full.img" into the working directory.
//
//   bench_grid outputs OUTDIR IN1 .. INn
//       a sequence of refreshes for single pictures (stretched, smoothed or
//       not) and 2 x 2, 3 x 3 and 4 x 4 grids (aspect kept or not, captions
//       off, names, names and addresses), each input saved under a camera's
//       file name as the download threads do (names come back with new
//       pictures); every prepared picture is copied to OUTDIR
//   bench_grid refresh G RUNS IN1 .. INn
//       a g x g grid on 1920 x 1080: the best and median time of a whole
//       composition and of a refresh after one new picture, each including
//       the quality-100 save
//   bench_grid steps G RUNS IN1 .. INn
//       where a refresh with one new picture spends its time (medians): the
//       new picture's load and fit, the rest of the composition (canvas,
//       cell copies, captions, pastes), the save, and the conversion into
//       the screen's 4:2:2 format
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "display/Desktop.h"
#include "display/DesktopWindow.h"
#include "display/GridCellCache.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "imaging/PackedYuv.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCameraNames = 20;

std::string cameraFile(int camera)
{
    char name[32];
    std::snprintf(name, sizeof name, "tmp.%04d.img", camera);
    return name;
}

// What a download does: the picture lands under its camera's file name and
// becomes the newest entry of the saved list.
void download(const char* input, int camera)
{
    const std::string name = cameraFile(camera);
    const std::string part = name + ".part";
    fs::copy_file(input, part, fs::copy_options::overwrite_existing);
    fs::rename(part, name);
    char description[64], url[96];
    std::snprintf(description, sizeof description, "Camera %d, harbour view", camera);
    std::snprintf(url, sizeof url, "http://127.0.0.1:8080/cam/%d.jpg", camera);
    LockGuard hold(mutexSavedCams);
    pSavedCams->appendEntry(description, name.c_str(), url);
}

void freshList()
{
    delete pSavedCams;
    pSavedCams = new SavedCamList();
    pSavedCams->setSaveDownloadedImages(true);
}

struct Options {
    const char* label;
    int grid;
    bool keepAspect;
    bool stretch;
    bool smooth;
    bool name;
    bool url;
};

int outputs(const char* outDir, char** inputs, int count)
{
    const Options runs[] = {
        { "single-plain", 1, true, false, false, true, false },
        { "single-stretch", 1, false, true, false, true, true },
        { "single-aspect-smooth", 1, true, true, true, true, false },
        { "g2-aspect-name", 2, true, false, false, true, false },
        { "g2-fill-nocaption", 2, false, false, false, false, false },
        { "g3-aspect-nameurl", 3, true, false, false, true, true },
        { "g3-fill-name", 3, false, false, false, true, false },
        { "g4-aspect-name", 4, true, false, false, true, false },
        { "g4-fill-nameurl", 4, false, false, false, true, true },
    };
    int written = 0;
    for (const Options& o : runs) {
        freshList();
        giGridWidth = o.grid;
        bKeepAspectRatio = o.keepAspect;
        bStretchToDesktop = o.stretch;
        bSmoothEnlargedImages = o.smooth;
        bShowCameraName = o.name;
        bShowCameraURL = o.url;
        const int steps = o.grid == 1 ? 6 : 2 * o.grid * o.grid + 3;
        for (int step = 0; step < steps; ++step) {
            // Camera numbers come back, mostly with a new picture, sometimes
            // with the same one again.
            download(inputs[(step * 7) % count], (step * 3) % kCameraNames);
            refreshDesktop();
            char target[1024];
            std::snprintf(target, sizeof target, "%s/%s-%02d.jpg", outDir, o.label, step);
            fs::copy_file(kPreparedPicture, target, fs::copy_options::overwrite_existing);
            ++written;
        }
    }
    std::printf("%d prepared pictures in %s\n", written, outDir);
    return 0;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int refresh(int g, int runs, char** inputs, int count)
{
    giGridWidth = g;
    bKeepAspectRatio = true;
    bShowCameraName = true;
    bShowCameraURL = false;
    freshList();
    int next = 0;
    auto add = [&] {
        download(inputs[next % count], next % kCameraNames);
        ++next;
    };
    for (int i = 0; i < g * g; ++i)
        add();
    std::vector<double> whole, oneNew;
    for (int run = 0; run < runs; ++run) {
        forgetGridCells();
        auto start = std::chrono::steady_clock::now();
        refreshDesktop();
        whole.push_back(since(start));
        add();
        start = std::chrono::steady_clock::now();
        refreshDesktop();
        oneNew.push_back(since(start));
    }
    std::sort(whole.begin(), whole.end());
    std::sort(oneNew.begin(), oneNew.end());
    const double w = whole[whole.size() / 2], n = oneNew[oneNew.size() / 2];
    std::printf("%dx%d whole %.1f ms (best %.1f), one new %.1f ms (best %.1f), ratio %.2f\n", g, g, w, whole[0], n,
                oneNew[0], n / w);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int steps(int g, int runs, char** inputs, int count)
{
    giGridWidth = g;
    bKeepAspectRatio = true;
    bShowCameraName = true;
    bShowCameraURL = false;
    freshList();
    int next = 0;
    auto add = [&] {
        download(inputs[next % count], next % kCameraNames);
        ++next;
    };
    for (int i = 0; i < g * g; ++i)
        add();
    GridCellCache cache;
    const long cellW = giWidth / g, cellH = giHeight / g;
    std::vector<double> fit, compose, save, pack;
    std::vector<unsigned char> screen(static_cast<size_t>(giWidth) * giHeight * 2);
    Bmp_Error_Code err = Bmp_Success;
    {
        SavedCamList copy(pSavedCams);
        cache.keepCanvas(std::unique_ptr<Image>(pimgTileImages(&copy, g, giWidth, giHeight, &err, &cache)));
    }
    for (int run = 0; run < runs; ++run) {
        add();
        SavedCamList copy(pSavedCams);
        // The new picture alone, loaded and fitted as the cache does it.
        auto start = std::chrono::steady_clock::now();
        GridCellCache::loadFitted(copy.getFilename(0), cellW, cellH, true, &err);
        fit.push_back(since(start));
        start = std::chrono::steady_clock::now();
        std::unique_ptr<Image> picture(pimgTileImages(&copy, g, giWidth, giHeight, &err, &cache));
        compose.push_back(since(start));
        picture->SetName("tmp-full.img");
        start = std::chrono::steady_clock::now();
        picture->Save(Image_Format_JPEG, &err);
        save.push_back(since(start));
        start = std::chrono::steady_clock::now();
        packPictureVYUY422(picture.get(), screen.data(), static_cast<unsigned long>(giWidth) * 2);
        pack.push_back(since(start));
        cache.keepCanvas(std::move(picture));
    }
    const double f = median(fit), c = median(compose);
    std::printf("%dx%d load+fit of the new picture %.1f ms, rest of the composition %.1f ms, save %.1f ms, "
                "4:2:2 conversion %.1f ms\n",
                g, g, f, c - f, median(save), median(pack));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    giWidth = 1920;
    giHeight = 1080;
    giDelaySeconds = 0;
    std::unique_ptr<FontHandler> font(FontHandlerFactory::getFontHandler());
    fontHandler = font.get();
    const fs::path work = fs::temp_directory_path() / ("bench-grid-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<std::string> absolute;
    for (int i = 0; i < argc; ++i)
        absolute.push_back(i >= 3 && fs::exists(argv[i]) ? fs::absolute(argv[i]).string() : argv[i]);
    std::vector<char*> args;
    for (auto& a : absolute)
        args.push_back(a.data());
    int status = 2;
    if (argc >= 4 && std::strcmp(argv[1], "outputs") == 0) {
        const std::string out = fs::absolute(argv[2]).string();
        fs::create_directories(out);
        fs::current_path(work);
        status = outputs(out.c_str(), args.data() + 3, argc - 3);
    } else if (argc >= 5 && std::strcmp(argv[1], "refresh") == 0) {
        const int g = std::atoi(argv[2]), runs = std::max(1, std::atoi(argv[3]));
        fs::current_path(work);
        status = (g >= 2 && g <= 4) ? refresh(g, runs, args.data() + 4, argc - 4) : 2;
    } else if (argc >= 5 && std::strcmp(argv[1], "steps") == 0) {
        const int g = std::atoi(argv[2]), runs = std::max(1, std::atoi(argv[3]));
        fs::current_path(work);
        status = (g >= 2 && g <= 4) ? steps(g, runs, args.data() + 4, argc - 4) : 2;
    } else {
        std::fprintf(stderr, "usage: %s outputs OUTDIR IN.. | refresh G RUNS IN.. | steps G RUNS IN..\n", argv[0]);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    fontHandler = nullptr;
    delete pSavedCams;
    pSavedCams = nullptr;
    return status;
}
