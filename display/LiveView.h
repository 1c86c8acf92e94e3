// Live view: stream cameras on screen play in motion. The display step
// tells it which cameras a picture shows as the picture reaches the screen;
// it keeps playing the ones still on screen (never reconnecting them, even
// when they move to another cell), starts the new ones up to giLiveCells and
// stops the others. Each camera plays on a thread of its own until it leaves
// the screen, whatever the hold, the keys or Pause do meanwhile.
//
// Captions: the name, then "(live)" while frames come; when they stop for
// 2 s the last frame stays with its age ("(5 s old)") while the stream is
// reconnected with back-off, and the health record says so.
#pragma once

#include <string>
#include <vector>

struct LiveCamera {
    std::string url;
    std::string name;
};

// A picture of these cameras (grid order, grid x grid cells; grid 1: the
// single view) is on screen now. Called by the display step.
void liveOnScreen(const std::vector<LiveCamera>& cameras, int grid);

// A camera's turn begins (its download starts): a stream camera's stream
// opens now, so that its motion follows its picture at once. Nothing is
// shown until the picture is on screen; unused, it ends after 40 s.
void liveTurnBegins(const LiveCamera& camera);

// Stops every camera and takes them off the screen (exit, live view off).
// Returns within about half a second, whatever a stream is doing.
void stopLiveView();

// The cameras playing now (frames coming or being reconnected), grid order.
std::vector<std::string> liveCameraUrls();

// Where a frame of that size shows in its cell (cell pixels): the whole
// cell, or letterboxed and centred when it keeps its shape.
struct LiveFrameBox {
    long x, y, w, h;
};
LiveFrameBox liveFrameBox(unsigned frameWidth, unsigned frameHeight, long cellWidth, long cellHeight, bool keepAspect);

// The caption text of a live camera: "Harbour Cam (live)", "Harbour Cam
// (5 s old)"; ageSeconds < 0 while frames come.
std::string liveCaptionText(const std::string& name, long ageSeconds);
