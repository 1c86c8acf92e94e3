// Moving through the active camera list. Called from the user-interface
// thread (keys, menu) and the console thread; the scheduler reads iiCurrent.
// While daylight rotation holds cameras in their night back, the steps count
// only the cameras that may be shown.
#pragma once

void incrementCamIndex(int n);
void decrementCamIndex(int n);

// Ends the picture on screen so the next one follows at once.
bool showNextCam();
// Jumps n - 1 cameras ahead, then as showNextCam().
bool showNextCam(int n);
// Steps n cameras back; does nothing (false) when the camera does not
// change with each update.
bool showLastCam(int n);
bool showLastCam();
