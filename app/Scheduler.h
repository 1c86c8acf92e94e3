// The scheduler thread: reads the catalogue, runs the start-up catalogue
// update, and hands one camera after the other to a pool of download slots.
#pragma once

#include "display/ImageInfo.h"

// Thread entry of the scheduler; the argument is ignored.
void* mainThread(void*);

// The update-hours test: false outside the configured hours.
bool UpdatesAllowedAtThisTime();

// The same test for a given local time of day, HHMM.
bool updatesAllowedAt(int now);

// Called on the scheduler thread right after a camera was handed to a slot
// and its download thread started, before the index moves on (tests).
void setHandOutHookForTesting(void (*hook)(int cameraIndex));
