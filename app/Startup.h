// Start-up: the command line, the usage text, the write-access check that
// puts the program into limited storage mode, and the fatal-signal handler.
#pragma once

#include <string>

// The most download threads -t may ask for: enough for any viewer, and
// small enough that their slots never strain the memory.
inline constexpr int kMaxDownloadThreads = 64;

// Applies the command-line options to the process-wide settings. -h, and an
// invalid -m or -x value, print the usage text and exit with status 0. Long
// options ("--...") are left to handleInformationOptions.
void parseArgs(int argc, char** argv);

// Only the daylight options of the command line (--daylight, --daylight-,
// --daylight-hours=HH:MM-HH:MM), for runs that take no other option. A bad
// daylight option prints what is wrong to standard error and exits with
// status 2, here as in parseArgs.
void applyDaylightOptions(int argc, char** argv);

// --version prints "vistaro VERSION", --help the usage text; either exits
// with status 0. Called first, so that they open no log and no settings.
void handleInformationOptions(int argc, char** argv);

// Writes the usage text to standard output.
void ShowUsage();

// Creates (or truncates) "tmp-test.txt" in the working directory; true when
// that worked.
bool currentDirectoryIsWritable();

// When the working directory cannot be written, sets bLimitedStorageMode
// and moves into this user's private directory under /tmp, the same on
// every run (made 0700 if missing). When that name is not a directory of
// this user closed to everyone else, a fresh private directory is made
// instead and the reason logged.
void checkWriteAccess();

// The private directory checkWriteAccess moved into, or "" when it did not.
const char* limitedStorageDirectory();

// This user's directory for limited storage mode: /tmp/vistaro-<user id>.
std::string sharedLimitedStorageDirectory();

// Puts that directory, and the fallback ones, under dir instead of /tmp;
// null goes back to /tmp.
void setLimitedStorageParentForTesting(const char* dir);

// Installed for SIGABRT, SIGBUS, SIGINT and SIGSEGV: logs, runs the clean-up
// and exits with status 1 without saving.
void sigSafeExitHandler(int sig);

// Installs sigSafeExitHandler for the four fatal signals and the stop
// handler for SIGTERM, logging each failure. SIGTERM ends the process with
// status 0: it logs "Exiting on signal 15", saves the settings once
// saveSettingsOnStop() was called, runs the clean-up and exits.
void installSignalHandlers();

// From now on SIGTERM saves the settings before the process ends. Called
// once the stored settings are loaded and the command line applied.
void saveSettingsOnStop();

// What the fatal-signal handler runs before it exits: destroying the main
// window (which closes the video scaler). The program sets it once, before
// installSignalHandlers().
void setFatalSignalCleanup(void (*cleanup)());
