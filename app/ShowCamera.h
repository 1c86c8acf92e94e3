// Show a camera now, by its catalogue id (the API) or also by its name
// (MQTT, a home-automation hub's select), and the viewer's state as the API
// and MQTT report it. Any thread.
#pragma once

#include <string>

enum class ShowCameraResult {
    Shown,
    UnknownCamera, // no camera of that id (or name): nothing changed
};

enum class ShowLookup {
    IdOnly,
    IdOrName, // an id first, then the first camera of that name (active list first)
};

// Starts a show of the camera, active or inactive, whatever its health or
// daylight; seconds is held to 5 to 3600.
ShowCameraResult showCameraNow(const std::string& camera, int seconds, ShowLookup lookup);

// The JSON object of GET /api/state: {"paused", "grid", "delay", "cameras",
// "shown_at", "pictures_shown", "show": {"camera", "until"} or null}.
std::string viewerStateJson();
