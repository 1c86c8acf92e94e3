// The imaging library keeps freed large plane blocks for the next planes
// (see imaging/PlaneMemory.h). The display step sizes that cache to what
// its current layout makes per picture, so that a layout never holds more
// idle blocks than its next picture can reuse, and a change of layout lets
// the blocks of the old one go.
#pragma once

#include "imaging/PlaneMemory.h"

// Planes of 768 KiB and more alive together in one composition:
// - a single picture: its three planes, and three more at screen size when
//   it is stretched (the resize builds the new planes beside the old);
// - a grid: the canvas's three and the three of the picture being fitted.
// Each counted at the size of a screen-sized plane's mapping.
plane_memory::KeptLimits keptLimitsForLayout(int grid, bool stretch, long screenWidth, long screenHeight);

// Sets the caps for the layout in the globals (grid width, stretch, screen
// size) when they differ from the last ones set.
void fitKeptPlanesToLayout();
