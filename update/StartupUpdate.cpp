#include "update/StartupUpdate.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "update/CamListUpdater.h"
#include "update/UpdateServer.h"

#include <cstdio>
#include <cstring>

Camera_Attribute sortField = CAM_ATTR_LONGITUDE;
Sort_Order sortOrder = SORT_ASCENDING;

namespace {

// A list that holds all its file held; a missing file is an empty list.
bool readWhole(const CameraList& list, const char* file)
{
    const CameraList::ReadReport& report = list.lastRead();
    if (report.outcome == CameraList::ReadOutcome::Whole || report.outcome == CameraList::ReadOutcome::Missing)
        return true;
    char line[400];
    if (report.outcome == CameraList::ReadOutcome::Partial)
        std::snprintf(line, sizeof line, "%s was %s (first loss at line %lu): the catalogue update is skipped and no list is written",
                      file, CameraList::describe(report.outcome), report.line);
    else if (report.error)
        std::snprintf(line, sizeof line, "%s %s (%s): the catalogue update is skipped and no list is written", file,
                      CameraList::describe(report.outcome), std::strerror(report.error));
    else
        std::snprintf(line, sizeof line, "%s is %s: the catalogue update is skipped and no list is written", file,
                      CameraList::describe(report.outcome));
    Log::write(line);
    // Shown even with the log off: the user's file is being left alone for a reason.
    std::fprintf(stderr, "%s\n", line);
    return false;
}

} // namespace

void runStartupCatalogueUpdate(CameraList& active, CameraList& inactive)
{
    Log::write("Starting updates...\n");

    // A list read only in part (or not at all) written back would replace
    // the user's catalogue with what little was read.
    bool activeWhole = readWhole(active, "image.dat");
    bool inactiveWhole = readWhole(inactive, "inactive.dat");
    if (activeWhole && inactiveWhole) {
        VerifyFunc addVerify = bAcceptUpdateAdds ? AddVerifyFunc : nullptr;
        VerifyFunc modifyVerify = bAcceptUpdateModifies ? ModifyVerifyFunc : nullptr;
        VerifyFunc deleteVerify = bAcceptUpdateRemoves ? DeleteVerifyFunc : nullptr;

        // A refused host leaves the URL empty: nothing is downloaded, and a list
        // an earlier run left is applied again, as when the server is down.
        char baseURL[256];
        buildUpdateBaseURL(baseURL, sizeof baseURL);

        unsigned long activeBefore = active.revision();
        unsigned long inactiveBefore = inactive.revision();
        CamListUpdater updater(&active, &inactive, addVerify, modifyVerify, deleteVerify, baseURL);
        // Only the remove pass runs at start-up.
        if (bAcceptUpdateRemoves)
            updater.updateDeletes();

        active.sort(sortField, sortOrder);
        inactive.sort(sortField, sortOrder);

        // Only a list the update changed is written back.
        if (active.revision() != activeBefore && active.write("image.dat") != 0)
            Log::write("Error writing active camera list.");
        if (inactive.revision() != inactiveBefore && inactive.write("inactive.dat") != 0)
            Log::write("Error writing inactive camera list.");
        if (active.revision() == activeBefore && inactive.revision() == inactiveBefore)
            Log::write("The update changed no camera list; none is written.");
    } else {
        // The viewer still shows the cameras in the configured order.
        active.sort(sortField, sortOrder);
        inactive.sort(sortField, sortOrder);
    }
    Log::write("Updates complete.\n");
}
