// Vistaro: a live-webcam viewer for TV set-top boxes.
#include "app/Console.h"
#include "app/HealthReport.h"
#include "app/Startup.h"
#include "app/StoredSettings.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "core/MqttSettings.h"
#include "display/PictureOwner.h"
#include "mqtt/MqttService.h"
#include "net/HTTPConnection.h"
#include "platform/CascadeSettings.h"
#include "ui/VistaroSix.h"
#include "web/WebServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void destroyMainWindow()
{
    app.destroyWindow();
}

// VISTARO_LOG=1 keeps the log on for diagnosis; a normal run switches it
// off right after opening it.
bool logKeptOn()
{
    const char* v = std::getenv("VISTARO_LOG");
    return v && std::strcmp(v, "1") == 0;
}

// VISTARO_DOWNLOAD_TIMEOUT=<seconds> shortens the download time-out, for
// tests that play a camera slower than it.
void applyDownloadTimeout()
{
    const char* v = std::getenv("VISTARO_DOWNLOAD_TIMEOUT");
    if (v && std::atoi(v) > 0)
        HTTPConnection::iDownloadTimeout = std::atoi(v);
}

// An exit that comes while the scheduler still runs (a library ending the
// process from inside: Xlib when the X display goes away) would destroy the
// statics under the threads still using them (the health store, the
// catalogue). Runs before those statics' destructors, being registered
// after they were made, and ends the process with all its threads at once.
// The scheduler is not stopped first: its shutdown reaches the display
// again, and a second exit from inside Xlib on its thread would run the
// rest of the exit path (those destructors) beside this one.
void endAtOnceIfSchedulerRuns()
{
    if (!bThreadMainStarted)
        return;
    Log::write("Exit while the scheduler runs: Vistaro ends at once");
    std::fflush(stdout);
    std::fflush(stderr);
    // exit_group itself: nothing more of any exit path runs, not even the
    // sanitizers' report of the threads never joined, which end here.
    syscall(SYS_exit_group, 1);
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(endAtOnceIfSchedulerRuns);
    handleInformationOptions(argc, argv);
    // The report reads the records and the catalogue, changes nothing and
    // exits: none of the viewer's start-up runs.
    if (wantsHealthReport(argc, argv))
        return runHealthReport(stdout, argc, argv);
        // One malloc arena for every thread: the download threads take turns at
        // composing (one lock), and an arena each would keep its own copy of the
        // freed pictures' memory (about 7 MiB more with a 4 x 4 grid).
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
    // Blocks of 64 KiB and more (pictures, cells, downloads) get pages of
    // their own, given back when freed, and the heap's top is given back past
    // 128 KiB: left to itself, malloc raises its mapping threshold to the
    // largest block freed, and the grid's fitted cells and pictures then fill
    // the heap around longer-lived blocks that keep it from shrinking
    // (grid 51.9 -> 50.9 MiB at the peak, single 43.1 -> 42.5).
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    setFatalSignalCleanup(destroyMainWindow);
    installSignalHandlers();
    applyDownloadTimeout();

    Log::setDestination("vx.log");
    if (!logKeptOn())
        Log::disable();
    Log::write("");
    Log::write("Vistaro starting");

    Log::write("Loading prefs...");
    loadPrefs();

    pSavedCams = new SavedCamList();
    pSavedCams->readFromPreferences(prefs);

    Log::write("Parsing args...");
    parseArgs(argc, argv);
    saveSettingsOnStop();
    openHealthStoreBesideSettings();
    {
        // A restored picture is shown under its own camera's caption or not
        // at all.
        LockGuard hold(mutexSavedCams);
        dropForeignEntries(*pSavedCams);
    }

    // A port in use or no network: logged, and the viewer runs on without it.
    startWebServiceFromSettings();
    // Off by default; on or off, it follows its settings from here on.
    setMqttStatusPath(mqttStatusPath(CascadeSettings::DatabasePath()));
    startMqttService();

    startConsole();

    Log::write("Start VistaroSix GUI...");
    int status = app.Run(argc, argv);
    // Their threads end before the process does: MQTT's "offline" said, and
    // no thread of the web service left reading the program's statics (the
    // health store, the screen state) while they are torn down.
    stopMqttService();
    stopWebService();
    return status;
}
