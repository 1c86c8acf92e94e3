// Start-up: the command line, the usage text, the write-access check that
// puts the program into limited storage mode, and the fatal-signal handler.
#pragma once

// Applies the command-line options to the process-wide settings. -h, and an
// invalid -m or -x value, print the usage text and exit with status 0.
void parseArgs(int argc, char** argv);

// Writes the usage text to standard output.
void ShowUsage();

// Creates (or truncates) "tmp-test.txt" in the working directory; true when
// that worked.
bool currentDirectoryIsWritable();

// When the working directory cannot be written, sets bLimitedStorageMode
// and moves into a private directory made under /tmp.
void checkWriteAccess();

// The private directory checkWriteAccess moved into, or "" when it did not.
const char* limitedStorageDirectory();

// Installed for SIGABRT, SIGBUS, SIGINT, SIGSEGV and SIGTERM.
void sigSafeExitHandler(int sig);

// Installs sigSafeExitHandler for the five signals, logging each failure.
void installSignalHandlers();

// What the fatal-signal handler runs before it exits: destroying the main
// window (which closes the video scaler).
void setFatalSignalCleanup(void (*cleanup)());
