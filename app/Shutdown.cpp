#include "app/Shutdown.h"

#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/DesktopDisplayer.h"
#include "display/LiveView.h"
#include "display/PipelineGate.h"
#include "display/ShowNow.h"
#include "imaging/FontHandler.h"

#include <chrono>
#include <thread>

void runShutdownSteps()
{
    // Live cameras stop first: they draw captions with the font handler.
    stopLiveView();
    Log::write("Waiting for all camera updates to finish");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A show's thread composes pictures too: stopped before the gate closes.
    stopShows();
    // A download thread still composing or holding a picture lets go within
    // a second of seeing bExit; one still downloading is kept out from here.
    closePipeline();

    Log::write("Deleting font handler, displayer");
    delete fontHandler;
    fontHandler = nullptr;
    delete displayer;
    displayer = nullptr;

    Log::write("Saving and Deleting prefs");
    savePrefs();
    deletePrefs();

    Log::write("Vistaro main thread stopping");
    Log::write("");
}
