// The start-up re-show of the previous run's newest picture.
#pragma once

// When bSetWallpaperAtStartup is set and the saved list is not empty, shows
// its newest picture at once (no display hold), on the calling thread.
void reshowLastPicture();
