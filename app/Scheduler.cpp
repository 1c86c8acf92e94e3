#include "app/Scheduler.h"

#include "app/Shutdown.h"
#include "app/Startup.h"
#include "catalogue/CameraList.h"
#include "catalogue/OwnFiles.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/DownloadThread.h"
#include "display/SlotSignal.h"
#include "update/StartupUpdate.h"

#include <algorithm>
#include <memory>
#include <new>
#include <pthread.h>

namespace {

void (*gHandOutHook)(int) = nullptr;

// True when a slot's download of the camera at index has not ended yet.
bool beingDownloaded(const ImageInfo* slots, int count, int index)
{
    for (int i = 0; i < count; ++i)
        if (slots[i].bDownloading && slots[i].iCameraIndex == index)
            return true;
    return false;
}

// The idle wait of a pass: two seconds, cut short when a download slot is
// freed (so that a short display delay is not stretched to two seconds) or
// when exit is requested.
void sleepPass()
{
    waitForSlotOrTimeout(2000);
}

} // namespace

void setHandOutHookForTesting(void (*hook)(int cameraIndex))
{
    gHandOutHook = hook;
}

void* mainThread(void*)
{
    // Writes that a power cut or a kill interrupted leave temporary files.
    removeStaleTemporaryFiles();
    // Read from the start directory, before a possible move under /tmp.
    auto active = std::make_unique<CameraList>(const_cast<char*>("image.dat"));
    auto inactive = std::make_unique<CameraList>(const_cast<char*>("inactive.dat"));

    checkWriteAccess();

    if (bUpdate)
        runStartupCatalogueUpdate(*active, *inactive);

    icCams = static_cast<int>(active->getSize());

    // The command line caps the pool; a value set any other way is held to
    // the same bounds.
    int poolSize = std::clamp(giPoolSize.load(), 0, kMaxDownloadThreads);
    std::unique_ptr<pthread_t[]> threads(new (std::nothrow) pthread_t[poolSize > 0 ? poolSize : 1]);
    Log::write("Creating Image Info");
    std::unique_ptr<ImageInfo[]> slots(new (std::nothrow) ImageInfo[poolSize > 0 ? poolSize : 1]);
    if (!threads || !slots) {
        // No memory for the pool: the viewer stays up, without downloads.
        Log::write("Unable to create the download slots");
        poolSize = 0;
    }

    iiCurrent = giStartIndex.load();

    for (;;) {
        Log::write(".");
        unsigned int size = active->getSize();
        // A compare-and-swap, so that a navigation step landing meanwhile
        // is not overwritten.
        int cur = iiCurrent;
        while ((cur < 0 || static_cast<unsigned int>(cur) >= size) && !iiCurrent.compare_exchange_weak(cur, 0)) { }

        ImageInfo* freeSlot = nullptr;
        int freeIndex = -1;
        int busy = 0;
        for (int i = 0; i < poolSize; ++i) {
            if (slots[i].bDone) {
                if (!freeSlot) {
                    freeSlot = &slots[i];
                    freeIndex = i;
                }
            } else if (slots[i].iCameraIndex != -1) {
                ++busy;
            }
        }

        int index = iiCurrent;
        if (index < 0 || static_cast<unsigned int>(index) >= size)
            index = 0;
        // A second download of a camera would write the file the first one
        // is writing: the camera waits for its download to end.
        bool cameraBusy = size > 0 && freeSlot && beingDownloaded(slots.get(), poolSize, index);

        bool startFailed = false;
        // An empty catalogue has no camera to hand out.
        if ((UpdatesAllowedAtThisTime() || bNext) && freeSlot && size > 0 && !cameraBusy) {
            if (freeSlot->iCameraIndex != -1)
                pthread_join(threads[freeIndex], nullptr);

            Camera* camera = active->getCameraAt(static_cast<unsigned int>(index));
            std::snprintf(freeSlot->szURL, sizeof freeSlot->szURL, "%s", camera->getURL() ? camera->getURL() : "");
            std::snprintf(freeSlot->szName, sizeof freeSlot->szName, "%s", camera->getName() ? camera->getName() : "");
            freeSlot->iCameraIndex = index;
            freeSlot->bDownloading = true;
            freeSlot->bDone = false;

            if (pthread_create(&threads[freeIndex], nullptr, showURLThread, freeSlot) != 0) {
                // No thread behind the slot: free it again, with nothing to join.
                Log::write("Unable to start a download thread");
                freeSlot->iCameraIndex = -1;
                freeSlot->bDownloading = false;
                freeSlot->bDone = true;
                startFailed = true;
            } else {
                if (gHandOutHook)
                    gHandOutHook(index);
                // An add, not a store of index + 1: a navigation step taken
                // since the index was read counts as well.
                if (bChangeCameraEachUpdate)
                    iiCurrent.fetch_add(1);
            }
        }

        // An empty catalogue, a slot that could not get its thread, or a
        // camera still being downloaded would otherwise spin through passes
        // without pause.
        if (busy == poolSize || !UpdatesAllowedAtThisTime() || size == 0 || startFailed || cameraBusy)
            sleepPass();

        if (bExit)
            break;
    }

    runShutdownSteps();

    // Download threads are not joined: one may still be waiting on a slow
    // camera. The slots they point at must outlive them, so they are left
    // to the end of the process; finished ones are released.
    bool anyRunning = false;
    for (int i = 0; i < poolSize; ++i) {
        if (slots[i].iCameraIndex == -1)
            continue;
        if (slots[i].bDone)
            pthread_join(threads[i], nullptr);
        else {
            pthread_detach(threads[i]);
            anyRunning = true;
        }
    }
    if (anyRunning)
        slots.release();

    inactive.reset();
    active.reset();
    return nullptr;
}
