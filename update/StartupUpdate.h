// The catalogue update the scheduler thread runs at start-up when bUpdate is
// set (the caller checks it): the remove pass when removes are accepted,
// then both lists sorted, and each list the pass changed written back to
// "image.dat" or "inactive.dat" in the working directory. When either list
// was not read whole (CameraList::lastRead(); a missing file is an empty
// list) nothing is downloaded or written, and the reason is logged and
// printed. Scheduler thread only, before downloads start.
#pragma once

#include "catalogue/CameraList.h"

// Key and order of that sort: ascending longitude, ties by name.
extern Camera_Attribute sortField;
extern Sort_Order sortOrder;

void runStartupCatalogueUpdate(CameraList& active, CameraList& inactive);
