// Show now: one camera full-screen at once for a while (a doorbell, a motion
// alarm), then the screen goes back to exactly what it showed: the same
// picture (grid and all), the rotation where it was, the pause as it was.
//
// A show owns the screen: the rotation's pictures wait at the display step,
// the scheduler hands no camera out, and the hold of the picture that was on
// screen stops counting. The show's own thread puts the camera's newest kept
// picture on screen at once and then fetches fresh ones as the camera's
// pacing allows, each fetch on a thread of its own so that an end or a new
// show never waits for a slow camera. Its pictures are made in the picture
// turn (display/PictureTurn.h) like the rotation's; a rotation picture
// waiting to be shown gives the turn up to it (display/Desktop.h).
//
// Threads: every function may be called from any thread.
#pragma once

#include "display/ScreenState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ShowRequest {
    std::string id; // the camera's catalogue id, for the state
    std::string name, url;
    std::string pictureFile; // its newest kept picture; "" when none
    std::string downloadFile; // where fresh pictures of it are fetched to
    int seconds = 60;
};

struct ShowState {
    std::string id, name, url;
    std::int64_t until = 0; // wall-clock second the show ends
};

// The lengths a show may have, and the one it gets when none is given.
inline constexpr int kShortestShowSeconds = 5;
inline constexpr int kLongestShowSeconds = 3600;
inline constexpr int kDefaultShowSeconds = 60;

// Starts the show (seconds held to the range above), replacing any show on
// screen; returns at once. Publishes a "show" service event.
void startShow(ShowRequest request);
// Ends the show on screen; false when there was none.
bool endShow();
std::optional<ShowState> currentShow();
bool showActive();

// The screen's state and the show on it read together: every picture
// reaches the screen under the show's lock, so a reader never sees a show
// ended while its picture is still the one on screen.
struct ScreenWithShow {
    ScreenState screen;
    std::optional<ShowState> show;
};
ScreenWithShow screenWithShow();

// Live view of a stream camera during a show. When the live view is on it
// registers these: start is called on the show's thread for a show of a
// stream camera and returns true when it took the screen (the show then
// fetches no pictures); stop is called when that show ends or is replaced.
struct ShowLiveView {
    std::function<bool(const std::string& url)> start;
    std::function<void()> stop;
};
void setShowLiveView(ShowLiveView live);

// The display step: runs output (the rotation's picture reaching the
// screen) once no show is on, waiting meanwhile; false (output not run) when
// exit was asked while it waited. With gaveWay, a show on screen is not
// waited for: false at once with *gaveWay set.
bool outputRotationPicture(const std::function<void()>& output, bool* gaveWay = nullptr);
// Waits while a show is on or asked for; false when exit was asked.
bool waitForShowEnd();

// Shutdown: ends any show without restoring the screen and stops the show's
// thread. Later requests are ignored.
void stopShows();
