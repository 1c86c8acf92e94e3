#pragma once
// Draws one camera's picture at one moment: its scene, a sun and a bar that move with the
// seconds, and captions with the camera's name and the time.
#include "tools/camsim/Canvas.h"
#include "tools/camsim/Catalogue.h"

#include <ctime>

namespace camsim {

void drawFrame(const SimCamera& camera, std::time_t when, Canvas& canvas);

} // namespace camsim
