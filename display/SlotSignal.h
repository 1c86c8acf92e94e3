// Lets the scheduler's idle wait end as soon as a download slot is freed,
// rather than at the end of its two seconds.
#pragma once

// Called by a download thread right after it marked its slot done, and when
// its download has ended (its camera may then go to another slot).
void signalSlotFree();

// Called by the navigation keys and commands: the camera at the current
// index is asked for now, whether or not it is due.
void signalCameraAsked();

// Counts signalCameraAsked() calls; the scheduler compares it with the count
// it last served.
unsigned long cameraAskedCount();

// Waits up to ms milliseconds, or until a slot is freed or a camera asked
// for after this call began, or until exit is requested.
void waitForSlotOrTimeout(int ms);
