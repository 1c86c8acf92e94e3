#include "display/Desktop.h"

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "display/DesktopWindow.h"
#include "display/GridCellCache.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/KeptPlanes.h"
#include "display/LiveView.h"
#include "display/PictureTurn.h"
#include "display/PipelineGate.h"
#include "display/ScreenState.h"
#include "display/ShowNow.h"
#include "display/StatusPicture.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "net/UrlMask.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The texts AddMetaInfoToImage draws at the time now, each empty when not
// drawn.
struct CaptionTexts {
    bool showName = false, showUrl = false;
    std::string name, url;
};
CaptionTexts captionTexts(const char* name, const char* url, std::int64_t now)
{
    CaptionTexts texts;
    if (!fontHandler)
        return texts;
    texts.showName = bShowCameraName;
    texts.showUrl = bShowCameraURL;
    if (texts.showName)
        texts.name = nameCaption(name, url, now);
    // A camera's password is never drawn: its user-info shows as "user:***@".
    if (texts.showUrl)
        texts.url = maskUserInfo(url);
    return texts;
}

// What decides a drawn caption's pixels, for the grid's kept cells.
std::string captionKey(const CaptionTexts& texts)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(fontHandler)) + (texts.showName ? "\n1" : "\n0")
        + (texts.showUrl ? "1\n" : "0\n") + texts.name + '\n' + texts.url;
}

void drawCaptions(Image* picture, const CaptionTexts& texts, int size)
{
    if (!fontHandler)
        return;
    if (texts.showName)
        fontHandler->drawTextGamma(1, 1, size, picture, texts.name.c_str());
    if (texts.showUrl)
        fontHandler->drawTextGamma(1, -2, size, picture, texts.url.c_str());
}

// Caption scale for a single picture of this height.
int captionSize(long height)
{
    if (height > 800)
        return 3;
    if (height > 480)
        return 2;
    return 1;
}

// A snapshot of the saved list, taken under its mutex and used without it.
std::unique_ptr<SavedCamList> snapshotSavedCams()
{
    LockGuard hold(mutexSavedCams);
    if (pSavedCams)
        return std::make_unique<SavedCamList>(pSavedCams);
    return std::make_unique<SavedCamList>();
}

void sleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Re-compositions asked for and not yet on screen; every other picture's
// hold ends while there are any. tRecomposing marks the thread of one.
std::atomic<int> gRecomposeRequests { 0 };
thread_local bool tRecomposing = false;

// The cameras of the picture this thread is about to show, and their names.
thread_local std::vector<std::string> tPictureUrls;
thread_local std::vector<std::string> tPictureNames;

// Next, Previous, Exit or a re-composition end a picture's hold.
bool holdCutShort()
{
    return bNext || bExit || gRecomposeRequests > 0;
}

// One second of a picture's hold, ended early by what cuts the hold short:
// looked at every 50 ms, so that a key moves on at once rather than at the
// end of the second it came in.
void holdOneSecond()
{
    using namespace std::chrono;
    auto end = steady_clock::now() + seconds(1);
    for (;;) {
        auto now = steady_clock::now();
        if (now >= end || holdCutShort())
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(50)));
    }
}

} // namespace

void recomposeDesktop()
{
    if (bExit)
        return;
    {
        LockGuard hold(mutexSavedCams);
        if (!pSavedCams || pSavedCams->size() <= 0)
            return; // nothing to compose
    }
    ++gRecomposeRequests;
    std::thread([] {
        tRecomposing = true;
        // The gate keeps the font handler alive, as for a download thread.
        if (enterPipeline()) {
            refreshDesktop();
            leavePipeline();
        }
        // Nothing reached the display step (no saved picture, or exit).
        if (tRecomposing) {
            tRecomposing = false;
            --gRecomposeRequests;
        }
    }).detach();
}

void refreshDesktop()
{
    fitKeptPlanesToLayout();
    int grid = giGridWidth;
    if (grid == 1) {
        // A single picture needs none of the grid's cells.
        forgetGridCells();
        auto copy = snapshotSavedCams();
        showFileOnDesktop(copy->getDescription(0), copy->getURL(0), copy->getFilename(0));
    } else {
        showTiledDesktop();
    }
}

namespace {

// One making of the single picture; false when it gave way to a show.
bool makeAndShowFile(const char* description, const char* url, const char* fileName)
{
    PictureTurn turn;
    Bmp_Error_Code err = Bmp_Success;
    std::unique_ptr<Image> picture;
    if (turn.held())
        picture = std::make_unique<Image>(fileName, &err);
    if (picture && err == Bmp_Success) {
        {
            LockGuard hold(mutexWallpaperProcessing);
            if (bStretchToDesktop) {
                long w0 = picture->GetWidth();
                long h0 = picture->GetHeight();
                Bmp_Error_Code resizeErr = Bmp_Success;
                ResizeToFit(picture.get(), giWidth, giHeight, &resizeErr);
                if (bSmoothEnlargedImages && (2 * w0 < giWidth || 2 * h0 < giHeight)) {
                    Bmp_Error_Code smoothErr = Bmp_Success;
                    if (picture->Smooth(2, 0.1f, &smoothErr) == 0)
                        Log::write("Smoothing image complete");
                    else
                        Log::write("Smoothing image failed");
                }
            }
            Bmp_Error_Code captionErr = Bmp_Success;
            AddMetaInfoToImage(picture.get(), description, url, captionSize(picture->GetHeight()), &captionErr);
        }
        tPictureUrls.assign(1, url ? url : "");
        tPictureNames.assign(1, description ? description : "");
        return showImageOnDesktop(picture.release(), true, &turn);
    }
    return true;
}

// One making of the grid; false when it gave way to a show.
bool makeAndShowGrid(SavedCamList* copy, int grid)
{
    PictureTurn turn;
    if (!turn.held())
        return true; // shutting down
    Bmp_Error_Code err = Bmp_Success;
    Image* picture = nullptr;
    {
        LockGuard hold(mutexWallpaperProcessing);
        picture = pimgTileImages(copy, grid, giWidth, giHeight, &err, &gridCellCache());
    }

    if (err != Bmp_Success || !picture) {
        Log::write("Error tiling images");
        delete picture;
        return true;
    }
    tPictureUrls.clear();
    tPictureNames.clear();
    for (int k = 0; k < grid * grid && k < copy->size(); ++k) {
        tPictureUrls.emplace_back(copy->getURL(k));
        tPictureNames.emplace_back(copy->getDescription(k) ? copy->getDescription(k) : "");
    }
    return showImageOnDesktop(picture, true, &turn, &gridCellCache());
}

// A picture that gave way to a show waits for its end without its turn
// and is made again then: the show's pictures are never made beside it.
bool waitOutShowAfterGivingWay()
{
    Log::write("The picture gives way to the show: made again after it");
    return waitForShowEnd();
}

} // namespace

void showFileOnDesktop(const char* description, const char* url, const char* fileName)
{
    while (!makeAndShowFile(description, url, fileName) && waitOutShowAfterGivingWay()) { }
    if (bLimitedStorageMode)
        unlink(fileName);
}

void showTiledDesktop()
{
    auto copy = snapshotSavedCams();
    int grid = giGridWidth;
    // The grid divides the screen by its width: a stored value out of range
    // is brought back to the nearest grid we can draw.
    if (grid < 1)
        grid = 1;
    if (grid > 4)
        grid = 4;
    while (!makeAndShowGrid(copy.get(), grid) && waitOutShowAfterGivingWay()) { }
}

Image* pimgTileImages(SavedCamList* list, int g, long width, long height, Bmp_Error_Code* err,
                      GridCellCache* cache)
{
    *err = Bmp_Success;
    if (g < 1 || g > 4 || !list) {
        *err = Bmp_Invalid_Argument;
        return nullptr;
    }
    long cellWidth = width / g;
    long cellHeight = height / g;
    const bool keepAspect = bKeepAspectRatio;

    char message[600];
    std::snprintf(message, sizeof message, "Constructing plain image of size %ld x %ld", width, height);
    Log::write(message);
    // The last grid's canvas, when kept, is the new one: its unchanged cells
    // are not loaded again, and no second screen-size canvas is made.
    std::vector<std::string> files;
    for (int k = 0; k < g * g; ++k)
        files.emplace_back(list->getFilename(k) ? list->getFilename(k) : "");
    std::unique_ptr<Image> grid = cache ? cache->beginComposition(width, height, g, files, cellWidth, cellHeight, keepAspect) : nullptr;
    if (!grid) {
        grid = std::make_unique<Image>(width, height, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, err);
        if (*err != Bmp_Success) {
            Log::write("Error creating blank image");
            return nullptr;
        }
    }
    Log::write("Image constructed");
    bool complete = true;
    // One time for every caption of the grid.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));

    // With a cache, in the order that takes every kept cell before its
    // place is written.
    std::vector<int> order;
    if (cache)
        order = cache->order();
    else
        for (int k = 0; k < g * g; ++k)
            order.push_back(k);
    {
        for (int k : order) {
            const int i = k / g, j = k % g;
            // Past an exit request the grid is never shown: stop composing it.
            if (bExit) {
                complete = false;
                break;
            }
            std::snprintf(message, sizeof message, "Reading image %d of %d named '%s'", k, g * g,
                          list->getFilename(k));
            Log::write(message);
            std::unique_ptr<Image> tile;
            std::unique_ptr<Image> fitted;
            const CaptionTexts texts = captionTexts(list->getDescription(k), list->getURL(k), now);
            const std::string caption = cache ? captionKey(texts) : std::string();
            // Where it was, with the same caption: the canvas shows it already.
            if (cache && cache->unchanged(k, caption))
                continue;
            if (cache) {
                // The caption goes on a copy: the cache learns what it covered.
                fitted = cache->fittedCell(*grid, k, cellWidth * j, cellHeight * i, err);
                if (!fitted)
                    continue;
                tile = std::make_unique<Image>(fitted.get(), err);
                if (*err != Bmp_Success) {
                    cache->leaveBlack(*grid, k, cellWidth * j, cellHeight * i);
                    continue;
                }
            } else {
                tile = std::make_unique<Image>(list->getFilename(k), err);
                if (*err != Bmp_Success)
                    continue;
                ResizeToFit(tile.get(), cellWidth, cellHeight, err);
            }
            if (*err != Bmp_Success)
                continue;
            Log::write("Adding image metainfo");
            drawCaptions(tile.get(), texts, 1);
            if (cache)
                cache->captioned(k, *fitted, *tile, caption);
            fitted.reset();
            Log::write("Pasting image in mosaic");
            if (grid->Paste(cellWidth * j, cellHeight * i, tile.get(), err) != 0 && cache)
                cache->leaveBlack(*grid, k, cellWidth * j, cellHeight * i);
        }
    }
    if (cache)
        cache->endComposition(grid.get(), complete);
    // A tile that failed leaves its cell black; it never fails the grid.
    *err = Bmp_Success;
    return grid.release();
}

namespace {

// The save replaces the file whole (a temporary file beside it, renamed over
// it once complete): whoever reads it (the next start, the external
// displayer) finds the earlier picture or this one, never a part of one, and
// a failed write keeps the earlier one.
void savePreparedPicture(Image& picture)
{
    picture.SetName(kPreparedPicture);
    Bmp_Error_Code err = Bmp_Success;
    if (picture.Save(Image_Format_JPEG, &err) == 0 && err == Bmp_Success)
        return;
    Log::write("Could not save the prepared picture");
}

} // namespace

bool showImageOnDesktop(Image* picture, bool pause, PictureTurn* turn, GridCellCache* keepFor)
{
    std::unique_ptr<Image> owned(picture);
    // Shown, kept off the screen by a show or given way to one, a grid's
    // canvas goes back for the next grid before the next picture may be made.
    auto letGo = [&] {
        if (keepFor && owned)
            keepFor->keepCanvas(std::move(owned));
        owned.reset();
    };
    struct AtEnd {
        decltype(letGo)& run;
        ~AtEnd() { run(); }
    } atEnd { letGo };
    // A picture made in a turn gives way to a show wherever it waits: for
    // the display, for the end of a pause, for the show's end.
    bool (*giveWay)() = turn ? &showActive : nullptr;
    LockGuard hold(mutexDesktop, giveWay);
    if (!hold.locked())
        return false;
    bool recomposed = tRecomposing;
    if (recomposed) {
        tRecomposing = false;
        --gRecomposeRequests;
    }
    // Given way: a re-composition is still asked for until its picture is
    // on screen.
    auto gaveWay = [recomposed] {
        if (recomposed) {
            tRecomposing = true;
            ++gRecomposeRequests;
        }
        return false;
    };
    if (!bExit) {
        // Exit ends the wait too: a paused viewer must still shut down.
        while (bPaused && !bExit) {
            if (giveWay && giveWay())
                return gaveWay();
            std::this_thread::sleep_for(std::chrono::milliseconds(giveWay ? 100 : 1000));
        }
    }
    // A notice (posted by the scheduler) goes on the screen just before
    // this picture.
    if (!bExit)
        holdPendingStatusNotice();
    // A show owns the screen: this picture waits for its end, or gives way.
    bool yielded = false;
    if (!bExit && outputRotationPicture([&] {
            Log::write("Saving...");
            // The file is for a restart; the screen takes the pixels themselves.
            savePreparedPicture(*owned);
            Log::write("Hiding hourglass...");
            hideHourglass();
            Log::write("Showing image...");
            if (DesktopWindow* window = desktopWindow())
                window->showPicture(*owned);
            noteRealPictureShown();
            // The stream cameras of the picture play over it; the ones that
            // were already playing go on without a reconnect.
            std::vector<LiveCamera> cameras;
            for (std::size_t k = 0; k < tPictureUrls.size(); ++k)
                cameras.push_back({ tPictureUrls[k], k < tPictureNames.size() ? tPictureNames[k] : "" });
            liveOnScreen(cameras, giGridWidth);
            noteScreenPicture(std::move(tPictureUrls));
        },
                                        giveWay ? &yielded : nullptr)) {
        tPictureUrls.clear();
        tPictureNames.clear();
        Log::write("Deleting in-memory image...");
        letGo();
        // The freed picture's heap pages go back to the system before the
        // next picture is fetched, not kept as free chunks between others.
        malloc_trim(0);
        // The next picture may be made during the hold.
        if (turn)
            turn->release();
        Log::write("Pausing...");
        if (pause) {
            // A re-composed picture's hold starts afresh: the request that
            // ended the hold before it is spent.
            if (recomposed)
                bNext = false;
            int delay = giDelaySeconds;
            for (int i = 0; i < delay; ++i) {
                if (holdCutShort()) {
                    bNext = false;
                    break;
                }
                holdOneSecond();
                // The hold stands still while a show is on screen: the
                // picture comes back for the rest of it.
                if (showActive())
                    --i;
            }
        }
    }
    if (yielded)
        return gaveWay();
    return true;
}

int ResizeToFit(Image* picture, long width, long height, Bmp_Error_Code* err)
{
    if (bKeepAspectRatio) {
        Log::write("Resizing image, maintaining aspect ratio");
        return picture->ResizeKeepAspectRatio(width, height, err);
    }
    Log::write("Resizing image");
    return picture->Resize(width, height, err);
}

std::string nameCaption(const char* name, const char* url, std::int64_t now)
{
    std::string caption = name ? name : "";
    auto record = url ? cameraHealth().find(url) : std::nullopt;
    if (!record || record->pictureTime <= 0)
        return caption;
    // The box's own clock: a picture never reads as taken in the future.
    caption += " (" + pictureAgeText(std::max<std::int64_t>(0, now - record->pictureTime));
    if (record->frozenSince != 0)
        caption += ", " + frozenSinceText(*record);
    return caption + ")";
}

int AddMetaInfoToImage(Image* picture, const char* name, const char* url, int size, Bmp_Error_Code*)
{
    drawCaptions(picture, captionTexts(name, url, static_cast<std::int64_t>(std::time(nullptr))), size);
    return 0;
}

void hideHourglass()
{
    if (DesktopWindow* window = desktopWindow()) {
        window->hideHourglass();
        window->hideBackHourglass();
    }
}
