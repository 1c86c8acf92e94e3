#include "display/DownloadThread.h"

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "display/Desktop.h"
#include "display/ImageInfo.h"
#include "display/PipelineGate.h"
#include "display/SlotSignal.h"
#include "net/SaveURLToFile.h"

#include <cstdio>
#include <ctime>

void* showURLThread(void* slot)
{
    Log::write("showURLThread starting");
    showURLOnDesktop(static_cast<ImageInfo*>(slot));
    return nullptr;
}

void showURLOnDesktop(ImageInfo* slot)
{
    Log::write("showURLOnDesktop starting");
    char name[512];
    getCameraFileName(slot, name);
    Log::write("about to SaveImageURLToFile");
    char message[512];
    int result = SaveURLToFile(slot->szURL, name, 2, message, sizeof message);
    // The camera may be handed to another slot from here on.
    slot->bDownloading = false;
    signalSlotFree();
    // Past shutdown the saved list is being stored and the composition
    // objects deleted: a late download records and shows nothing.
    if (result == 0 && enterPipeline()) {
        {
            LockGuard hold(mutexSavedCams);
            if (pSavedCams)
                pSavedCams->appendEntry(slot->szName, name, slot->szURL);
        }
        refreshDesktop();
        leavePipeline();
    }
    slot->bDone = true;
    signalSlotFree();
}

void getCameraFileName(ImageInfo* slot, char* buffer)
{
    if (!bDatedFilenames) {
        std::snprintf(buffer, 512, "tmp.%04d.img", slot->iCameraIndex);
        return;
    }
    // One reading of the clock for both the date and the milliseconds:
    // time() follows a coarser clock and lags by a few milliseconds just
    // after a second begins, which gave names of the second before.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local {};
    localtime_r(&now.tv_sec, &local);
    std::snprintf(buffer, 512, "tmp.%04d.%02d%02d.%02d%02d%02d%04d.img", slot->iCameraIndex, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
}
