// Whether a download's camera is still in the active catalogue. The
// catalogue (app/) sets the check; the download thread asks it before it
// records a health result and before the picture joins the saved camera
// list, so a camera removed while it was being downloaded leaves no trace.
// Without a check every camera is wanted.
#pragma once

#include <string>

// check(url) may take the catalogue's lock; it is called with
// mutexSavedCams held, so the catalogue never takes mutexSavedCams while it
// holds its own lock. Set at start-up (and by tests), before downloads run.
void setCameraWantedCheck(bool (*check)(const std::string& url));
bool cameraStillWanted(const std::string& url);
