// Process-wide settings and flags, with their initial values in Globals.cpp.
//
// Every thread reads these without a lock: the user-interface thread (keys,
// menu), the scheduler thread and the download threads. Each is a single
// word, so the shared ones are atomics; a plain shared variable would be a
// data race. The names are fixed by the settings store and the command line.
#pragma once

#include <atomic>

// Flags
extern std::atomic<bool> bUpdate; // run the catalogue update at start
extern std::atomic<bool> bExit; // shutdown requested
extern std::atomic<bool> bNext; // cut the current display hold short
extern std::atomic<bool> bPaused; // display step waits while set
extern std::atomic<bool> bStretchToDesktop;
extern std::atomic<bool> bChangeCameraEachUpdate;
extern std::atomic<bool> bKeepAspectRatio;
extern std::atomic<bool> bShowCameraName;
extern std::atomic<bool> bShowCameraURL;
extern std::atomic<bool> bConfirmUpdates;
extern std::atomic<bool> bAcceptUpdateAdds;
extern std::atomic<bool> bAcceptUpdateModifies;
extern std::atomic<bool> bAcceptUpdateRemoves;
extern std::atomic<bool> bSaveDownloadedImages;
extern std::atomic<bool> bDatedFilenames;
extern std::atomic<bool> bSetWallpaperAtStartup;
extern std::atomic<bool> bUpdateAllTiledCams;
extern std::atomic<bool> bPlaySoundOnUpdate;
extern std::atomic<bool> bShowTips;
extern std::atomic<bool> bSmoothEnlargedImages;
extern std::atomic<bool> bLimitedStorageMode;
extern std::atomic<bool> bRestrictUpdateHours;
extern std::atomic<bool> bUpdateStartTimeSet;
extern std::atomic<bool> bUpdateEndTimeSet;

// Numbers
extern std::atomic<int> giDelaySeconds; // seconds a picture is held
extern std::atomic<int> giStartIndex; // first camera of this run
extern std::atomic<int> giPoolSize; // download slots and threads
extern std::atomic<int> giWidth; // screen width, pixels
extern std::atomic<int> giHeight; // screen height, pixels
extern std::atomic<int> giGridWidth; // 1: single picture; 2..4: grid
extern std::atomic<int> giProxyPort;
extern std::atomic<int> giImageIDNumber;
extern std::atomic<int> giiTip;
extern std::atomic<int> iUpdateStartTime; // HHMM
extern std::atomic<int> iUpdateEndTime; // HHMM

// Written only by the settings store before any thread starts.
extern char gaszProxy[256];

// Camera position: index of the next camera to hand out, and the number of
// active cameras (0 until the scheduler has read the catalogue).
extern std::atomic<int> iiCurrent;
extern std::atomic<int> icCams;

// Puts every setting above back to its initial value (tests).
void resetGlobalsForTesting();

// Process-wide objects. Created by start-up, deleted by the scheduler's
// shutdown steps; see the owning headers for their types.
#include <pthread.h>

class Preferences;
class SavedCamList;
class DesktopDisplayer;
class FontHandler;

extern Preferences* prefs; // settings store
extern SavedCamList* pSavedCams; // newest downloads; guarded by mutexSavedCams
extern DesktopDisplayer* displayer;
extern FontHandler* fontHandler;

// The lock order: a thread that holds one of these takes only a later one.
// Today none is taken while another is held; one download takes them one
// after the other in this order. Hold them with LockGuard (core/LockGuard.h),
// which checks the order in debug builds.
extern pthread_mutex_t mutexSavedCams;
extern pthread_mutex_t mutexWallpaperProcessing; // one composition at a time
extern pthread_mutex_t mutexDesktop; // one display at a time

extern pthread_t threadMain; // the scheduler thread
extern std::atomic<bool> bThreadMainStarted; // threadMain is valid and joinable
