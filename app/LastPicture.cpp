#include "app/LastPicture.h"

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "display/Desktop.h"

void reshowLastPicture()
{
    if (!bSetWallpaperAtStartup || !pSavedCams || pSavedCams->size() <= 0)
        return;
    // Raised first, so the hold ends at once and start-up does not wait.
    bNext = true;
    refreshDesktop();
    // The hold clears the request when it is reached. A saved file that is
    // gone or unreadable (always so on a fresh limited-storage start) never
    // gets there, and the request would cut the run's first picture short.
    // Nothing else raises it meanwhile: the scheduler has not started yet
    // and keys wait for this thread.
    bNext = false;
}
