// The process-wide log: one line per message, stamped with the local time
// as ctime prints it, appended to one file and flushed at once.
//
// Start-up opens "vx.log" and then switches the log off, so a normal run
// writes nothing after that. write() is called from every thread and takes
// no lock of its own; setDestination() and disable() only run during
// start-up, before other threads exist.
#pragma once

#include <cstdio>

class Log {
public:
    // Closes the current file, if any, then opens path for appending.
    // If the open fails there is no destination afterwards, and the next
    // enabled write() falls back to "default.log".
    static void setDestination(const char* path);
    static void disable();
    static void write(const char* message);
    // Every enabled write() goes to sink (unstamped) in place of a file:
    // the media process hands its lines to the viewer this way. Set during
    // start-up only; null goes back to the file.
    static void setSink(void (*sink)(const char* line));

    // Tests only: switch back on, and close the destination.
    static void resetForTesting();

    static bool bEnabled;
    static FILE* pfLog;
};
