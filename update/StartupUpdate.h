// The catalogue update the scheduler thread runs at start-up when bUpdate is
// set (the caller checks it): the remove pass when removes are accepted,
// then both lists sorted and written back to "image.dat" and "inactive.dat"
// in the working directory. Scheduler thread only, before downloads start.
#pragma once

#include "catalogue/CameraList.h"

// Key and order of that sort: ascending longitude, ties by name.
extern Camera_Attribute sortField;
extern Sort_Order sortOrder;

void runStartupCatalogueUpdate(CameraList& active, CameraList& inactive);
