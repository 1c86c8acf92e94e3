#include "update/StartupUpdate.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "update/CamListUpdater.h"
#include "update/UpdateServer.h"

Camera_Attribute sortField = CAM_ATTR_LONGITUDE;
Sort_Order sortOrder = SORT_ASCENDING;

void runStartupCatalogueUpdate(CameraList& active, CameraList& inactive)
{
    Log::write("Starting updates...\n");

    VerifyFunc addVerify = bAcceptUpdateAdds ? AddVerifyFunc : nullptr;
    VerifyFunc modifyVerify = bAcceptUpdateModifies ? ModifyVerifyFunc : nullptr;
    VerifyFunc deleteVerify = bAcceptUpdateRemoves ? DeleteVerifyFunc : nullptr;

    // A refused host leaves the URL empty: nothing is downloaded, and a list
    // an earlier run left is applied again, as when the server is down.
    char baseURL[256];
    buildUpdateBaseURL(baseURL, sizeof baseURL);

    CamListUpdater updater(&active, &inactive, addVerify, modifyVerify, deleteVerify, baseURL);
    // Only the remove pass runs at start-up.
    if (bAcceptUpdateRemoves)
        updater.updateDeletes();

    active.sort(sortField, sortOrder);
    inactive.sort(sortField, sortOrder);

    if (active.write("image.dat") != 0)
        Log::write("Error writing active camera list.");
    if (inactive.write("inactive.dat") != 0)
        Log::write("Error writing inactive camera list.");
    Log::write("Updates complete.\n");
}
