// What is on screen now, for the box's web service: the cameras of the
// picture (by image URL, in grid order), when it was shown, and how many
// real pictures this run has shown. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenState {
    std::vector<std::string> urls;
    std::int64_t shownAt = 0; // wall-clock seconds, 0 before the first
    std::uint64_t picturesShown = 0;
    std::vector<std::string> liveUrls; // the cameras playing live, in grid order
};

ScreenState screenState();
// The display step, as a picture of these cameras reaches the screen.
// Publishes a "picture" service event.
void noteScreenPicture(std::vector<std::string> urls);
// Live view, as cameras start and stop playing. Publishes a "live" event
// when the set changes.
void noteLiveCameras(std::vector<std::string> urls);
