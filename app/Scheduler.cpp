#include "app/Scheduler.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "app/Shutdown.h"
#include "app/Startup.h"
#include "catalogue/CameraList.h"
#include "catalogue/OwnFiles.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/PairingInfo.h"
#include "display/CameraHealth.h"
#include "display/DownloadThread.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/ShowNow.h"
#include "display/SlotSignal.h"
#include "display/StatusPicture.h"
#include "update/StartupUpdate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <pthread.h>
#include <span>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

void (*gHandOutHook)(int) = nullptr;

// A wait bounded so that a clock put forward, the update hours and settings
// changes are seen within a minute.
constexpr int kLongestIdleWaitMs = 60 * 1000;

// True when a slot's download of the camera with that file number has not
// ended yet. By file number, not index: an index moves when a camera before
// it is removed.
bool beingDownloaded(const ImageInfo* slots, int count, int fileNumber)
{
    for (int i = 0; i < count; ++i)
        if (slots[i].bDownloading && slots[i].iFileNumber == fileNumber)
            return true;
    return false;
}

struct Pick {
    int index = -1; // the camera to hand out, or -1
    std::int64_t earliestDue = 0; // when none is due: the first due time seen
};

// May the camera at index i be shown now? Daylight rotation holds back the
// cameras in their night; every other camera may.
struct Showable {
    const DaylightRule& rule;
    std::span<const double> longitudes;
    bool operator()(int i) const
    {
        return static_cast<std::size_t>(i) >= longitudes.size() || rule.mayShow(longitudes[static_cast<std::size_t>(i)]);
    }
};

// From index on, in catalogue order, the first camera that may be shown,
// is due and is not being downloaded; with advancing off only the first
// camera that may be shown counts. Cameras that may not be shown are passed
// over without a request: their health and back-off stay as they are.
Pick firstDueCamera(const CatalogueReader& catalogue, const ImageInfo* slots, int poolSize, int index,
                    bool advancing, std::int64_t now, const Showable& showable)
{
    const CameraList& list = catalogue.active();
    Pick pick;
    unsigned int size = list.getSize();
    unsigned int span = advancing ? size : 1;
    PacingPolicy pacing = currentPacing();
    HealthStore& health = cameraHealth();
    bool anyWaiting = false;
    for (unsigned int k = 0, considered = 0; k < size && considered < span; ++k) {
        int i = static_cast<int>((static_cast<unsigned int>(index) + k) % size);
        if (!showable(i))
            continue;
        ++considered;
        if (beingDownloaded(slots, poolSize, catalogue.fileNumberAt(static_cast<unsigned int>(i))))
            continue;
        const Camera* camera = list.getCameraAt(static_cast<unsigned int>(i));
        std::int64_t due = pacing.effectiveDue(health.nextDue(camera->getURL() ? camera->getURL() : ""), now);
        if (due <= now) {
            pick.index = i;
            return pick;
        }
        if (!anyWaiting || due < pick.earliestDue)
            pick.earliestDue = due;
        anyWaiting = true;
    }
    // Only cameras being downloaded: their end frees a slot and wakes us.
    if (!anyWaiting)
        pick.earliestDue = now + kLongestIdleWaitMs / 1000;
    return pick;
}

// The file's path from the start directory: edits write there even after
// a move under /tmp.
std::string startPath(const char* file)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return file;
    return std::string(cwd) + "/" + file;
}

std::vector<double> longitudesOf(const CameraList& list)
{
    std::vector<double> longitudes;
    longitudes.reserve(list.getSize());
    for (unsigned int i = 0; i < list.getSize(); ++i)
        longitudes.push_back(list.getCameraAt(i)->getLongitude());
    return longitudes;
}

constexpr const char* kDaylightIgnoredNotice
    = "Night at every camera. Daylight rotation shows them all until the first morning.";

// Daylight rotation set aside because every camera is in its night: said
// once on the screen each time it begins, and in the log when it begins and
// ends.
class DaylightNotice {
public:
    void update(bool ignoring)
    {
        if (ignoring == m_ignoring)
            return;
        m_ignoring = ignoring;
        if (ignoring) {
            Log::write("Daylight: night at every camera, showing them all until the first morning");
            postStatusNotice(kDaylightIgnoredNotice);
        } else {
            Log::write("Daylight: cameras in their night wait for their morning");
            discardStatusNotice();
        }
    }

private:
    bool m_ignoring = false;
};

// After a catalogue update: a camera in neither list has left the catalogue
// and loses its health record. An empty catalogue is more likely a list that
// could not be read than the end of every camera: then nothing is dropped.
void forgetRemovedCameras(const CameraList& active, const CameraList& inactive)
{
    if (active.getSize() == 0 && inactive.getSize() == 0)
        return;
    std::unordered_set<std::string> keep;
    for (const CameraList* list : { &active, &inactive })
        for (unsigned int i = 0; i < list->getSize(); ++i)
            if (const char* url = list->getCameraAt(i)->getURL())
                keep.insert(url);
    std::size_t dropped = cameraHealth().removeAllExcept(keep);
    if (dropped > 0) {
        char message[96];
        std::snprintf(message, sizeof message, "Dropped the health records of %zu removed cameras", dropped);
        Log::write(message);
    }
}

// Milliseconds from now to the wall-clock second due, within 10 ms and the
// longest idle wait.
int millisecondsUntil(std::int64_t due)
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    long long nowMs = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    long long wait = static_cast<long long>(due) * 1000 - nowMs;
    return static_cast<int>(std::clamp<long long>(wait, 10, kLongestIdleWaitMs));
}

// The status picture while no real picture has been shown: first after a
// few seconds, then again when its text changes (checked every few seconds)
// or half a minute has passed.
class StatusScreen {
public:
    static constexpr int kFirstAfterSeconds = 5;
    static constexpr int kCheckEverySeconds = 5;
    static constexpr int kRepeatAfterSeconds = 30;

    explicit StatusScreen(std::int64_t start)
        : m_nextCheck(start + kFirstAfterSeconds)
    {
    }

    void tick(std::int64_t now)
    {
        if (realPictureShown() || now < m_nextCheck)
            return;
        m_nextCheck = now + kCheckEverySeconds;
        std::string text = statusScreenText(summarizeHealth(publishedCatalogue(), now));
        // A pairing window opening or closing (or the page starting) shows
        // at once too.
        PairingInfo pairing = pairingInfo();
        text += "\n" + std::to_string(pairing.generation) + (pairing.open ? "+" : "-");
        if (text == m_shownText && now < m_shownAt + kRepeatAfterSeconds)
            return;
        if (showStatusPicture(text.substr(0, text.rfind('\n')))) {
            m_shownText = text;
            m_shownAt = now;
        }
    }

    // Milliseconds a wait may last before tick() has work, or -1 for no bound.
    int boundMs(std::int64_t now) const
    {
        if (realPictureShown())
            return -1;
        return static_cast<int>(std::clamp<std::int64_t>((m_nextCheck - now) * 1000, 100, kLongestIdleWaitMs));
    }

private:
    std::int64_t m_nextCheck;
    std::string m_shownText;
    std::int64_t m_shownAt = 0;
};

int boundedBy(int ms, int bound)
{
    return bound < 0 ? ms : std::min(ms, bound);
}

// The idle wait of a pass: two seconds, cut short when a download slot is
// freed (so that a short display delay is not stretched to two seconds) or
// when exit is requested.
void sleepPass(int bound)
{
    waitForSlotOrTimeout(boundedBy(2000, bound));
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
    const std::string activePath = startPath("image.dat");
    const std::string inactivePath = startPath("inactive.dat");

    checkWriteAccess();

    if (bUpdate) {
        runStartupCatalogueUpdate(*active, *inactive);
        forgetRemovedCameras(*active, *inactive);
    }

    // From here on the lists belong to the catalogue, which the box's web
    // service edits too; each pass reads them under its lock. It sets
    // icCams and publishes the catalogue.
    installCatalogue(std::move(active), std::move(inactive), activePath, inactivePath);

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
    // Navigation requests made before the loop (start-up) are not camera
    // requests of their own: the first camera starts anyway.
    unsigned long servedAsked = cameraAskedCount();
    StatusScreen status(static_cast<std::int64_t>(std::time(nullptr)));
    // The active list's longitudes, read again whenever the catalogue
    // changes (an edit of the box's web service).
    std::vector<double> longitudes;
    std::uint64_t longitudesVersion = 0;
    bool longitudesRead = false;
    DaylightNotice daylightNotice;

    for (;;) {
        Log::write(".");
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

        std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        unsigned long asked = cameraAskedCount();
        bool navigation = asked != servedAsked;
        // A show owns the screen: the rotation stays where it is until its end.
        bool showing = showActive();
        bool allowed = (UpdatesAllowedAtThisTime() || bNext) && !showing;

        bool startFailed = false;
        bool nothingDue = false;
        std::int64_t earliestDue = 0;
        int chosen = -1;
        bool raced = false;
        bool extra = false; // a camera new to the list, out of turn
        unsigned int size = 0;
        {
            // The pick and the hand-out under the catalogue's lock: an edit
            // lands before or after, never in between, so a removed camera
            // is not handed out once its removal has returned.
            CatalogueReader catalogue;
            const CameraList& list = catalogue.active();
            size = list.getSize();
            if (!longitudesRead || catalogue.version() != longitudesVersion) {
                longitudes = longitudesOf(list);
                publishCameraLongitudes(longitudes);
                longitudesVersion = catalogue.version();
                longitudesRead = true;
            }
            DaylightRule daylight = currentDaylightRule(longitudes, now);
            Showable showable { daylight, longitudes };
            daylightNotice.update(bDaylight && size > 0 && !daylight.holdsBackNight);
            // A compare-and-swap, so that a navigation step landing
            // meanwhile is not overwritten.
            int cur = iiCurrent;
            while ((cur < 0 || static_cast<unsigned int>(cur) >= size) && !iiCurrent.compare_exchange_weak(cur, 0)) { }
            cur = iiCurrent;
            int index = cur;
            if (index < 0 || static_cast<unsigned int>(index) >= size)
                index = 0;

            // An empty catalogue has no camera to hand out.
            if (allowed && freeSlot && size > 0) {
                if (navigation) {
                    // The camera asked for by a key starts at once, due or
                    // not; a second download of it would write the file the
                    // first one is writing, so it waits for that one to end.
                    // A camera in its night gives its turn to the next one
                    // that may be shown.
                    int askedFor = daylight.holdsBackNight ? firstShowableFrom(daylight, longitudes, index) : index;
                    if (askedFor >= 0
                        && !beingDownloaded(slots.get(), poolSize,
                                            catalogue.fileNumberAt(static_cast<unsigned int>(askedFor)))) {
                        if (askedFor != index && !iiCurrent.compare_exchange_strong(cur, askedFor)) {
                            raced = true;
                        } else {
                            chosen = askedFor;
                            servedAsked = asked;
                        }
                    }
                } else {
                    // A camera just added goes out in this turn.
                    chosen = catalogue.nextNewCamera([&](int i) {
                        return showable(i) && !beingDownloaded(slots.get(), poolSize, catalogue.fileNumberAt(static_cast<unsigned int>(i)));
                    });
                    extra = chosen >= 0;
                    if (!extra) {
                        Pick pick = firstDueCamera(catalogue, slots.get(), poolSize, index, bChangeCameraEachUpdate,
                                                   now, showable);
                        chosen = pick.index;
                        earliestDue = pick.earliestDue;
                        nothingDue = chosen < 0;
                        // A camera in its night comes back in its morning,
                        // even when that is before any other camera is due.
                        std::int64_t morning = nothingDue ? firstMorning(daylight, longitudes) : 0;
                        if (morning > 0 && morning < earliestDue)
                            earliestDue = morning;
                        // Cameras that are not due yet are passed over, in
                        // order: the index moves to the one handed out. A
                        // navigation step taken meanwhile wins; the next
                        // pass looks again.
                        if (chosen >= 0 && chosen != index && !iiCurrent.compare_exchange_strong(cur, chosen)) {
                            chosen = -1;
                            raced = true;
                        }
                    }
                }
            }

            if (chosen >= 0) {
                if (freeSlot->iCameraIndex != -1)
                    pthread_join(threads[freeIndex], nullptr);

                Camera* camera = list.getCameraAt(static_cast<unsigned int>(chosen));
                std::snprintf(freeSlot->szURL, sizeof freeSlot->szURL, "%s", camera->getURL() ? camera->getURL() : "");
                std::snprintf(freeSlot->szName, sizeof freeSlot->szName, "%s", camera->getName() ? camera->getName() : "");
                freeSlot->iCameraIndex = chosen;
                freeSlot->iFileNumber = catalogue.fileNumberAt(static_cast<unsigned int>(chosen));
                freeSlot->bDownloading = true;
                freeSlot->bDone = false;

                if (pthread_create(&threads[freeIndex], nullptr, showURLThread, freeSlot) != 0) {
                    // No thread behind the slot: free it again, with nothing to join.
                    Log::write("Unable to start a download thread");
                    freeSlot->iCameraIndex = -1;
                    freeSlot->iFileNumber = -1;
                    freeSlot->bDownloading = false;
                    freeSlot->bDone = true;
                    startFailed = true;
                } else {
                    catalogue.handedOut(chosen);
                }
            }
        }

        if (chosen >= 0 && !startFailed) {
            if (gHandOutHook)
                gHandOutHook(chosen);
            // An add, not a store of index + 1: a navigation step taken
            // since the index was read counts as well. A new camera handed
            // out of turn leaves the index where it was.
            if (bChangeCameraEachUpdate && !extra)
                iiCurrent.fetch_add(1);
        }

        status.tick(now);

        if (raced) {
            // Look again at once, from where the key moved the index.
        } else if (nothingDue) {
            // Every camera is waiting out its interval or back-off: sleep
            // until the first is due, a slot frees, a key asks for a camera,
            // or exit.
            waitForSlotOrTimeout(boundedBy(millisecondsUntil(earliestDue), status.boundMs(now)));
        } else if (showing || busy == poolSize || !UpdatesAllowedAtThisTime() || size == 0 || startFailed
                   || (freeSlot && size > 0 && allowed && chosen < 0)) {
            // An empty catalogue, a slot that could not get its thread, or
            // a camera still being downloaded would otherwise spin through
            // passes without pause.
            sleepPass(status.boundMs(now));
        }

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

    closeCatalogue();
    return nullptr;
}
