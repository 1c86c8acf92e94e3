/*
 * Defines the process-wide settings, flags, object pointers and mutexes that Globals.h declares,
 * each with its start value. The settings have constant initial values, so they already hold their
 * defaults when the constructors of other static objects run. resetGlobalsForTesting() writes the
 * same defaults a second time by hand, so a value changed in one place has to be changed in the
 * other.
 */
#include "Globals.h"

#include "core/WebSettings.h"

#include <cstdio>

#include <cstring>

std::atomic<bool> bUpdate { true };
std::atomic<bool> bExit { false };
std::atomic<bool> bNext { false };
std::atomic<bool> bPaused { false };
std::atomic<bool> bStretchToDesktop { false };
std::atomic<bool> bChangeCameraEachUpdate { true };
std::atomic<bool> bKeepAspectRatio { true };
std::atomic<bool> bShowCameraName { true };
std::atomic<bool> bShowCameraURL { false };
std::atomic<bool> bConfirmUpdates { true };
std::atomic<bool> bAcceptUpdateAdds { true };
std::atomic<bool> bAcceptUpdateModifies { true };
std::atomic<bool> bAcceptUpdateRemoves { true };
std::atomic<bool> bSaveDownloadedImages { true };
std::atomic<bool> bDatedFilenames { false };
std::atomic<bool> bSetWallpaperAtStartup { true };
std::atomic<bool> bUpdateAllTiledCams { true };
std::atomic<bool> bPlaySoundOnUpdate { false };
std::atomic<bool> bShowTips { true };
std::atomic<bool> bSmoothEnlargedImages { true };
std::atomic<bool> bLimitedStorageMode { false };
std::atomic<bool> bRestrictUpdateHours { false };
std::atomic<bool> bUpdateStartTimeSet { false };
std::atomic<bool> bUpdateEndTimeSet { false };

std::atomic<int> giDelaySeconds { 30 };
std::atomic<int> giStartIndex { 0 };
std::atomic<int> giPoolSize { 2 };
std::atomic<int> giWidth { 1024 };
std::atomic<int> giHeight { 768 };
std::atomic<int> giGridWidth { 1 };
std::atomic<int> giProxyPort { 80 };
std::atomic<int> giImageIDNumber { 1 };
std::atomic<int> giiTip { 0 };
// Hours times 100 plus minutes, not minutes since midnight: 800 is 08:00 and 1700 is 17:00.
std::atomic<int> iUpdateStartTime { 800 };
std::atomic<int> iUpdateEndTime { 1700 };

char gaszProxy[256] = "";

std::atomic<int> iiCurrent { 0 };
std::atomic<int> icCams { 0 };

// Each store is atomic but the whole is not, and the character arrays are plain memory, so no
// other thread may run meanwhile. The object pointers, mutexes and thread handle below are left
// alone.
void resetGlobalsForTesting()
{
    bWebEnabled = true;
    // Must match the initial value in WebSettings.cpp.
    std::snprintf(gaszWebListen, sizeof gaszWebListen, "%s", "8080");
    gaszWebHosts[0] = '\0';
    bUpdate = true;
    bExit = false;
    bNext = false;
    bPaused = false;
    bStretchToDesktop = false;
    bChangeCameraEachUpdate = true;
    bKeepAspectRatio = true;
    bShowCameraName = true;
    bShowCameraURL = false;
    bConfirmUpdates = true;
    bAcceptUpdateAdds = true;
    bAcceptUpdateModifies = true;
    bAcceptUpdateRemoves = true;
    bSaveDownloadedImages = true;
    bDatedFilenames = false;
    bSetWallpaperAtStartup = true;
    bUpdateAllTiledCams = true;
    bPlaySoundOnUpdate = false;
    bShowTips = true;
    bSmoothEnlargedImages = true;
    bLimitedStorageMode = false;
    bRestrictUpdateHours = false;
    bUpdateStartTimeSet = false;
    bUpdateEndTimeSet = false;
    giDelaySeconds = 30;
    giStartIndex = 0;
    giPoolSize = 2;
    giWidth = 1024;
    giHeight = 768;
    giGridWidth = 1;
    giProxyPort = 80;
    giImageIDNumber = 1;
    giiTip = 0;
    iUpdateStartTime = 800;
    iUpdateEndTime = 1700;
    // Clears all 256 bytes, not just the first, so nothing of a longer earlier value remains.
    std::memset(gaszProxy, 0, sizeof gaszProxy);
    iiCurrent = 0;
    icCams = 0;
}

Preferences* prefs = nullptr;
SavedCamList* pSavedCams = nullptr;
DesktopDisplayer* displayer = nullptr;
FontHandler* fontHandler = nullptr;

// Static initialisers make these usable without a pthread_mutex_init call.
pthread_mutex_t mutexSavedCams = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t mutexWallpaperProcessing = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t mutexDesktop = PTHREAD_MUTEX_INITIALIZER;

// A zero pthread_t is no portable mark for "no thread"; bThreadMainStarted tells whether this one
// may be joined.
pthread_t threadMain {};
std::atomic<bool> bThreadMainStarted { false };
