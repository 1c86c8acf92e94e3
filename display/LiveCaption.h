// A live cell's caption drawn as the stills' captions are (light text on a
// band darkened to half brightness, column 1, row 1 of the cell), but as a
// see-through picture laid over the video rather than into it.
#pragma once

#include "core/LivePicture.h"

#include <memory>
#include <string>

// Null when there is nothing to draw (no text, no font handler) or no room.
std::shared_ptr<const LiveCaption> drawLiveCaption(const std::string& text, int size, long maxWidth);
