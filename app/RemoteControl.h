// The remote's keys and the main window's settings for callers off the
// user-interface thread (the box's web service). A key goes through the
// platform's key delivery, so it has exactly the effect of the remote's; a
// setting goes through the setter the user interface registered, on its
// thread, as the options menu's does.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The remote code for "play", "pause", "playpause" (the Play/Pause key as
// it stands: a toggle), "next", "previous", "forward10", "back10"; empty for
// any other name.
std::optional<unsigned long> remoteKeyCode(const std::string& name);

// Presses the key named (as above) on the user-interface thread. "play"
// and "pause" press Play/Pause only when the slideshow is not already in
// that state. False for an unknown name.
bool pressRemoteKey(const std::string& name);

// The main window's setters, registered by the user interface at start.
struct ViewerSetters {
    std::function<void(int)> setDelay;
    std::function<void(int)> setGridWidth;
    std::function<void(bool)> setShowCameraName;
    std::function<void(bool)> setShowCameraUrl;
    std::function<void(bool)> setChangeCameraEachUpdate;
};
void registerViewerSetters(ViewerSetters setters);
// The registered setters; with none registered (no user interface, tests),
// setters that store the global and raise bNext.
ViewerSetters viewerSetters();

// Runs task on the user-interface thread and waits for it, at most timeout
// milliseconds; false when it did not run in time (it may still run later).
bool runOnUiThreadAndWait(std::function<void()> task, int timeoutMs);

// A file name beside the settings database (the web service's sessions).
std::string pathBesideSettings(const std::string& fileName);
