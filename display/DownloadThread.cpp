#include "display/DownloadThread.h"

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "display/CameraFetch.h"
#include "display/CameraHealth.h"
#include "display/CatalogueGate.h"
#include "display/Desktop.h"
#include "display/ImageInfo.h"
#include "display/PipelineGate.h"
#include "display/SlotSignal.h"
#include "imaging/PictureSignature.h"
#include "net/SaveURLToFile.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

void* showURLThread(void* slot)
{
    Log::write("showURLThread starting");
    showURLOnDesktop(static_cast<ImageInfo*>(slot));
    return nullptr;
}

namespace {

std::int64_t wallClockNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool fileExists(const std::string& path)
{
    struct stat st { };
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The picture kept from the camera's last download, when its file still
// holds exactly those bytes: only then may the camera answer "not
// modified". Another camera may have taken the file's name since (the
// catalogue changed), or limited storage deleted it.
std::string keptPicture(const HealthRecord& record)
{
    if (record.contentHash.empty() || !fileExists(record.pictureFile))
        return "";
    return contentHashOfFile(record.pictureFile) == record.contentHash ? record.pictureFile : "";
}

// A stream camera's kept picture: its record holds the picture's likeness,
// not the file's hash, and streams answer no conditional request.
std::string keptStreamPicture(const HealthRecord& record)
{
    return isPictureSignature(record.contentHash) && fileExists(record.pictureFile) ? record.pictureFile : "";
}

} // namespace

void showURLOnDesktop(ImageInfo* slot)
{
    Log::write("showURLOnDesktop starting");
    if (!cameraStillWanted(slot->szURL)) {
        // Removed between its hand-out and here: nothing to fetch.
        slot->bDownloading = false;
        slot->bDone = true;
        signalSlotFree();
        return;
    }
    char name[512];
    getCameraFileName(slot, name);

    DownloadReport report;
    report.start = wallClockNow();
    report.file = name;
    HealthRecord record = beginCameraRequest(slot->szURL, slot->szName, report.start);
    std::string kept = keptPicture(record);
    SaveURLDetails details;
    if (!kept.empty()) {
        details.ifModifiedSince = record.lastModified;
        details.ifNoneMatch = record.etag;
    }

    {
        // The file is about to hold this camera's picture: an entry of
        // another camera that named it (numbers pass on after a restart
        // with another catalogue) would caption this picture with its name.
        LockGuard hold(mutexSavedCams);
        if (pSavedCams)
            pSavedCams->dropOthersNaming(name, slot->szURL);
    }
    Log::write("about to SaveImageURLToFile");
    char message[512];
    int result = fetchCameraPicture(slot->szURL, name, message, sizeof message, &details);
    if (!details.pictureSignature.empty())
        kept = keptStreamPicture(record);
    report.end = wallClockNow();
    report.lastModified = details.lastModified;
    report.etag = details.etag;
    if (result == SAVE_URL_NOT_MODIFIED && !kept.empty()) {
        report.notModified = true;
    } else if (result == SAVE_URL_NOT_MODIFIED) {
        // Not modified, yet we hold no earlier picture: nothing to show.
        result = SAVE_URL_RETRIEVE_FAILED;
        std::snprintf(message, sizeof message, "Not modified, but no earlier picture is kept");
    } else if (result == SAVE_URL_OK) {
        report.contentHash = details.pictureSignature.empty() ? contentHashOfFile(name) : details.pictureSignature;
    }
    report.result = result == SAVE_URL_NOT_MODIFIED ? 0 : result;
    report.message = message;
    // A camera removed from the catalogue meanwhile keeps no record and
    // shows nothing: its download just ends.
    // A download the viewer's closing cut short says nothing of the camera.
    bool cutByExit = result != SAVE_URL_OK && result != SAVE_URL_NOT_MODIFIED && bExit;
    bool wanted = cameraStillWanted(slot->szURL) && !cutByExit;
    HealthOutcome outcome = wanted ? endCameraRequest(slot->szURL, report) : HealthOutcome::Failed;
    if (!wanted && result == SAVE_URL_OK && kept != name && !bSaveDownloadedImages)
        unlink(name);
    if (outcome == HealthOutcome::Unchanged && result == SAVE_URL_OK && !kept.empty() && kept != name) {
        // The same bytes under a new (dated) name: the kept file stays.
        unlink(name);
    }
    if (outcome == HealthOutcome::Unchanged && kept.empty())
        kept = result == SAVE_URL_OK ? std::string(name) : record.pictureFile;

    // The camera may be handed to another slot from here on.
    slot->bDownloading = false;
    signalSlotFree();
    // Past shutdown the saved list is being stored and the composition
    // objects deleted: a late download records and shows nothing.
    //
    // An unchanged picture is recorded exactly as a new one would be (the
    // camera's place among the newest pictures, its caption, its age): only
    // its decode is saved, as the grid's cell cache still holds the kept
    // file. Were it left out, the cameras that do change would push it off
    // the grid and fill the grid with copies of themselves.
    const bool unchangedKept = outcome == HealthOutcome::Unchanged && fileExists(kept);
    if ((outcome == HealthOutcome::NewPicture || unchangedKept) && enterPipeline()) {
        const std::string shown = outcome == HealthOutcome::NewPicture ? std::string(name) : kept;
        bool recorded = false;
        {
            // Asked again under the lock: a removal drops the camera's
            // entries under it too, so the picture is either dropped with
            // them or never recorded.
            LockGuard hold(mutexSavedCams);
            if (pSavedCams && cameraStillWanted(slot->szURL)) {
                pSavedCams->appendEntry(slot->szName, shown.c_str(), slot->szURL);
                recorded = true;
            }
        }
        if (recorded)
            refreshDesktop();
        leavePipeline();
    }
    slot->bDone = true;
    signalSlotFree();
}

void getCameraFileName(ImageInfo* slot, char* buffer)
{
    int number = slot->iFileNumber >= 0 ? slot->iFileNumber : slot->iCameraIndex;
    if (!bDatedFilenames) {
        std::snprintf(buffer, 512, "tmp.%04d.img", number);
        return;
    }
    // One reading of the clock for both the date and the milliseconds:
    // time() follows a coarser clock and lags by a few milliseconds just
    // after a second begins, which gave names of the second before.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local {};
    localtime_r(&now.tv_sec, &local);
    std::snprintf(buffer, 512, "tmp.%04d.%02d%02d.%02d%02d%02d%04d.img", number, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
}
