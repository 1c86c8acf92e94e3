// The scheduler thread's final steps, once its loop has seen bExit: let the
// pictures on screen go, delete the font handler and the displayer, and save
// the settings.
#pragma once

void runShutdownSteps();
