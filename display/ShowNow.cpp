#include "display/ShowNow.h"

#include "core/AtomicFile.h"
#include "core/FileNames.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "core/ServiceEvents.h"
#include "display/CameraFetch.h"
#include "display/CameraHealth.h"
#include "display/Desktop.h"
#include "display/DesktopWindow.h"
#include "display/HealthStore.h"
#include "display/PictureTurn.h"
#include "display/PipelineGate.h"
#include "display/ScreenState.h"
#include "display/SlotSignal.h"
#include "display/StatusPicture.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "media/LiveCameras.h"
#include "net/UrlMask.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Guards every variable below. Lock order: mutexDesktop (a rotation picture
// at the display step), then this one; the show's thread takes
// mutexWallpaperProcessing only while it does not hold this one.
std::mutex gMutex;
// The show's thread: a request, an end, a fetch done, a stop.
std::condition_variable gWake;
// The rotation's display step: the show ended.
std::condition_variable gScreenFree;
std::optional<ShowRequest> gPending;
bool gEndAsked = false;
bool gActive = false; // a show owns the screen
bool gStopped = false;
ShowState gState;
std::uint64_t gGeneration = 0; // of the show on screen; a fetch of an earlier one is dropped
// The show's thread. An exit that never ran the shutdown's stopShows (a
// test's, a window closed early) still ends it before the process goes:
// after gMutex here, so destroyed before it.
struct ShowThread {
    std::thread thread;
    ~ShowThread()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gStopped = true;
        }
        gWake.notify_all();
        thread.join();
    }
};
ShowThread gThread;
ShowLiveView gLive;
// A fetch of the show on screen that has ended: the file to show, or "".
struct Fetched {
    std::uint64_t generation = 0;
    std::string file;
    bool done = false;
};
Fetched gFetched;
std::uint64_t gFetchingFor = 0; // the show whose fetch is under way, 0: none

std::int64_t wallClockNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool usableFile(const std::string& path)
{
    struct stat st { };
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int captionSizeFor(long height)
{
    return height > 800 ? 3 : height > 480 ? 2
                                           : 1;
}

std::string showEventJson(const ShowState* state)
{
    if (!state)
        return "null";
    return nlohmann::json { { "camera", state->id }, { "until", state->until } }.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The camera's picture fitted to the screen with its caption (the name
// always: whoever asked must see which camera this is), or a black screen
// saying the picture is on its way. Null only at shutdown.
std::unique_ptr<Image> composeShowPicture(const ShowRequest& request, const std::string& file)
{
    if (!enterPipeline())
        return nullptr;
    std::unique_ptr<Image> picture;
    Bmp_Error_Code err = Bmp_Success;
    if (usableFile(file)) {
        picture = std::make_unique<Image>(file.c_str(), &err);
        if (err != Bmp_Success)
            picture.reset();
    }
    bool waiting = !picture;
    if (waiting) {
        err = Bmp_Success;
        picture = std::make_unique<Image>(giWidth.load(), giHeight.load(), 0, 0, Image_Pattern_Fill,
                                          Image_Color_TrueColor, &err);
        if (err != Bmp_Success)
            picture.reset();
    }
    if (picture) {
        LockGuard hold(mutexWallpaperProcessing);
        Bmp_Error_Code fitErr = Bmp_Success;
        if (!waiting)
            ResizeToFit(picture.get(), giWidth, giHeight, &fitErr);
        if (fontHandler) {
            int size = captionSizeFor(picture->GetHeight());
            std::string caption = nameCaption(request.name.c_str(), request.url.c_str(), wallClockNow());
            fontHandler->drawTextGamma(1, 1, size, picture.get(), caption.c_str());
            if (waiting)
                fontHandler->drawTextGammaCentered(-4, size, picture.get(), "Waiting for this camera's picture");
            if (bShowCameraURL) {
                std::string shown = maskUserInfo(request.url.c_str());
                fontHandler->drawTextGamma(1, -2, size, picture.get(), shown.c_str());
            }
        }
    }
    leavePipeline();
    return picture;
}

// Puts the picture on screen as the display step does: the prepared file
// (for the page and a restart), the window, the screen's state. Called with
// gMutex held, so that no rotation picture lands in between.
void putOnScreen(Image& picture, std::vector<std::string> urls)
{
    picture.SetName(kPreparedPicture);
    Bmp_Error_Code err = Bmp_Success;
    if (picture.Save(Image_Format_JPEG, &err) != 0 || err != Bmp_Success)
        Log::write("Could not save the prepared picture");
    hideHourglass();
    if (DesktopWindow* window = desktopWindow())
        window->showPicture(picture);
    noteRealPictureShown();
    noteScreenPicture(std::move(urls));
}

// Makes a show's picture of file in the picture turn and puts it on screen
// when still wanted (asked with gMutex held). Called and returns with lock
// held; the turn is taken without it, as every picture maker does.
void showPictureInTurn(std::unique_lock<std::mutex>& lock, const ShowRequest& request, const std::string& file,
                       const std::function<bool()>& wanted)
{
    lock.unlock();
    {
        PictureTurn turn;
        std::unique_ptr<Image> picture = turn.held() ? composeShowPicture(request, file) : nullptr;
        lock.lock();
        if (picture && wanted())
            putOnScreen(*picture, { request.url });
        lock.unlock();
    }
    lock.lock();
}

// What the screen showed before the first show of a run of shows: the
// prepared picture's file as it was, not its decoded pixels, so that no
// second picture is held beside the show's.
struct Before {
    std::string jpeg;
    std::vector<std::string> urls;
};

Before rememberScreen()
{
    Before before;
    ScreenState s = screenState();
    if (s.picturesShown == 0)
        return before;
    std::ifstream in(kPreparedPicture, std::ios::binary);
    before.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (before.jpeg.empty())
        Log::write("Show: the picture on screen could not be read back; the saved pictures come back after it");
    else
        before.urls = std::move(s.urls);
    return before;
}

// Puts the picture of before back: its file again, shown from the file.
// Called with gMutex held, as putOnScreen.
void putBackOnScreen(Before& before)
{
    if (!atomicfile::writeWhole(kPreparedPicture, before.jpeg.data(), before.jpeg.size(), atomicfile::Durability::Cached))
        Log::write("Could not save the prepared picture");
    hideHourglass();
    if (DesktopWindow* window = desktopWindow())
        window->showImage();
    noteRealPictureShown();
    noteScreenPicture(std::move(before.urls));
}

void tellWindowShowOnScreen(bool on)
{
    if (DesktopWindow* window = desktopWindow())
        window->showOnScreen(on);
}

// One fetch of the shown camera, on a thread of its own: recorded in the
// camera's health like any download; a new or unchanged picture is handed
// to the show's thread.
void fetchForShow(ShowRequest request, std::uint64_t generation)
{
    DownloadReport report;
    report.start = wallClockNow();
    report.file = request.downloadFile;
    beginCameraRequest(request.url, request.name, report.start);
    char message[512] = "";
    SaveURLDetails details;
    int result = fetchCameraPicture(request.url.c_str(), request.downloadFile.c_str(), message, sizeof message,
                                    &details);
    report.end = wallClockNow();
    report.lastModified = details.lastModified;
    report.etag = details.etag;
    if (result == SAVE_URL_OK)
        report.contentHash = details.pictureSignature.empty() ? contentHashOfFile(request.downloadFile)
                                                              : details.pictureSignature;
    else if (result == SAVE_URL_NOT_MODIFIED)
        result = SAVE_URL_RETRIEVE_FAILED; // no conditional request was made
    report.result = result;
    report.message = message;
    HealthOutcome outcome = endCameraRequest(request.url, report);
    std::string file = outcome == HealthOutcome::NewPicture ? request.downloadFile : "";
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gFetchingFor == generation)
            gFetchingFor = 0;
        if (generation == gGeneration) {
            gFetched.generation = generation;
            gFetched.file = file;
            gFetched.done = true;
        }
    }
    gWake.notify_all();
}

bool exitAsked()
{
    return bExit.load();
}

// One show, until its end, a new show, an end asked, exit or stop. Called
// and returns with lock held.
void runShow(std::unique_lock<std::mutex>& lock, ShowRequest request)
{
    std::uint64_t generation = ++gGeneration;
    ShowLiveView liveView = gLive;
    gActive = true;
    gEndAsked = false;
    gFetched = {};
    std::int64_t until = wallClockNow() + request.seconds;
    gState = { request.id, request.name, request.url, until };
    Clock::time_point ends = Clock::now() + std::chrono::seconds(request.seconds);
    std::string event = showEventJson(&gState);
    lock.unlock();
    publishServiceEvent("show", event);
    Log::write(("Showing " + maskUserInfo(request.url.c_str()) + " for " + std::to_string(request.seconds) + " s").c_str());
    // The show is not the paused rotation: the pause icon goes meanwhile.
    tellWindowShowOnScreen(true);
    lock.lock();

    // The newest picture it has, at once.
    showPictureInTurn(lock, request, request.pictureFile, [&] { return generation == gGeneration && !gStopped; });
    lock.unlock();
    bool live = liveView.start && media::playsLive(request.url) && liveView.start(request.url);
    lock.lock();

    Clock::time_point nextFetch = Clock::now();
    auto over = [&] { return gStopped || gPending || gEndAsked || exitAsked() || Clock::now() >= ends; };
    while (!over()) {
        bool fetching = gFetchingFor == generation;
        if (!live && !fetching && Clock::now() >= nextFetch) {
            gFetchingFor = generation;
            fetching = true;
            std::thread(fetchForShow, request, generation).detach();
        }
        Clock::time_point wake = std::min(ends, Clock::now() + std::chrono::milliseconds(500));
        if (!fetching && !live)
            wake = std::min(wake, nextFetch);
        gWake.wait_until(lock, wake);
        if (gFetched.done && gFetched.generation == generation) {
            std::string file = gFetched.file;
            gFetched = {};
            // Fresh pictures as the camera's pacing allows: never sooner than
            // a second, later after failures.
            std::int64_t now = wallClockNow();
            std::int64_t due = currentPacing().effectiveDue(cameraHealth().nextDue(request.url), now);
            nextFetch = Clock::now() + std::chrono::seconds(std::max<std::int64_t>(1, due - now));
            if (!file.empty())
                showPictureInTurn(lock, request, file, [&] { return !over(); });
        }
    }
    if (live && liveView.stop) {
        lock.unlock();
        liveView.stop();
        lock.lock();
    }
}

void showThread()
{
    std::unique_lock<std::mutex> lock(gMutex);
    for (;;) {
        gWake.wait_for(lock, std::chrono::milliseconds(500), [] { return gStopped || gPending || exitAsked(); });
        if (gStopped || exitAsked())
            break;
        if (!gPending)
            continue;
        // A run of shows: one replacing the other, then back to the screen
        // as it was before the first.
        lock.unlock();
        Before before = rememberScreen();
        lock.lock();
        while (gPending && !gStopped && !exitAsked()) {
            ShowRequest request = std::move(*gPending);
            gPending.reset();
            runShow(lock, std::move(request));
        }
        if (gStopped || exitAsked())
            break;
        bool hadPicture = !before.jpeg.empty();
        if (hadPicture)
            putBackOnScreen(before);
        gActive = false;
        gState = {};
        lock.unlock();
        before = {};
        tellWindowShowOnScreen(false);
        Log::write("Show ended: back to the rotation");
        gScreenFree.notify_all();
        publishServiceEvent("show", showEventJson(nullptr));
        // The scheduler hands cameras out again at once.
        signalSlotFree();
        // Nothing was on screen before: the saved pictures, as at start-up
        // (none: the rotation's first picture comes as usual).
        if (!hadPicture)
            recomposeDesktop();
        lock.lock();
    }
    gActive = false;
    gState = {};
    lock.unlock();
    gScreenFree.notify_all();
}

} // namespace

void startShow(ShowRequest request)
{
    request.seconds = std::clamp(request.seconds, kShortestShowSeconds, kLongestShowSeconds);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gStopped)
            return;
        gPending = std::move(request);
        if (!gThread.thread.joinable())
            gThread.thread = std::thread(showThread);
    }
    gWake.notify_all();
}

bool endShow()
{
    bool was;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        was = gActive || gPending;
        gPending.reset();
        if (gActive)
            gEndAsked = true;
    }
    gWake.notify_all();
    return was;
}

std::optional<ShowState> currentShow()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gActive)
        return std::nullopt;
    return gState;
}

ScreenWithShow screenWithShow()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ScreenWithShow both;
    both.screen = screenState();
    if (gActive)
        both.show = gState;
    return both;
}

bool showActive()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gActive || gPending;
}

void setShowLiveView(ShowLiveView live)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gLive = std::move(live);
}

bool outputRotationPicture(const std::function<void()>& output, bool* gaveWay)
{
    std::unique_lock<std::mutex> lock(gMutex);
    if (gaveWay && (gActive || gPending) && !exitAsked()) {
        *gaveWay = true;
        return false;
    }
    while ((gActive || gPending) && !exitAsked())
        gScreenFree.wait_for(lock, std::chrono::milliseconds(250));
    if (exitAsked())
        return false;
    output();
    return true;
}

bool waitForShowEnd()
{
    std::unique_lock<std::mutex> lock(gMutex);
    while ((gActive || gPending) && !exitAsked())
        gScreenFree.wait_for(lock, std::chrono::milliseconds(250));
    return !exitAsked();
}

void stopShows()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gStopped = true;
        gPending.reset();
        thread = std::move(gThread.thread);
    }
    gWake.notify_all();
    if (thread.joinable())
        thread.join();
}
