// The camera health report: one line per camera (name, status, age of its
// last good picture, failures in a row, next try, last message, URL with
// credentials masked), printed by `vistaro --health` and the console's r.
#pragma once

#include "display/HealthText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// The catalogue's cameras in order, then any recorded camera not in it.
void printHealthReport(FILE* out, const std::vector<CameraRef>& cameras, std::int64_t now);

// True when the command line asks for the report (--health).
bool wantsHealthReport(int argc, char** argv);

// Opens the process-wide health store beside the settings database.
void openHealthStoreBesideSettings();

// vistaro --health: the store beside the settings, the catalogue "image.dat"
// of the working directory, the stored daylight settings and any daylight
// options among the arguments (for this report only); prints the report and
// returns the exit status.
int runHealthReport(FILE* out, int argc = 0, char** argv = nullptr);

// The stored daylight settings, read without creating or changing the
// settings store.
void readStoredDaylightSettings();

// The cameras of a camera list file, in order (empty when unreadable).
std::vector<CameraRef> cameraRefsOf(const char* path);
