// The words the viewer uses about camera health: picture ages for captions
// ("12 min ago"), waits ("in 25 s"), a camera's status, and the one-line
// summary of the status screen.
#pragma once

#include "display/HealthRecord.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// "just now", "12 min ago", "3 h ago", "4 d ago"; a negative age (a clock
// ahead of ours) reads as "just now".
std::string pictureAgeText(std::int64_t seconds);

// "now", "in 25 s", "in 4 min", "in 2 h".
std::string waitText(std::int64_t seconds);

// "new" (never asked), "ok", "failing", "frozen".
const char* healthStatusText(const HealthRecord& record);

// True when the camera's last answer was a picture cut short: kept and
// shown with its missing part filled, its message ending "picture
// incomplete".
bool pictureIncomplete(const HealthRecord& record);

// "frozen since 09:12" in local time, or "" when the record is not frozen.
std::string frozenSinceText(const HealthRecord& record);

struct CameraRef {
    std::string name;
    std::string url;
    double longitude = std::numeric_limits<double>::quiet_NaN(); // unknown unless given
};

struct HealthSummary {
    int cameras = 0;
    int answeredLastHour = 0;
    std::string commonFailure; // the most frequent last message of failing cameras, or ""
    std::string exampleCamera; // the first camera, in catalogue order, failing with it
};

// Over the cameras of the catalogue, with their records where there are any.
HealthSummary summarizeHealth(const std::vector<CameraRef>& cameras, std::int64_t now);

// "No picture yet: 0 of 120 cameras answered. Most: Could not connect (Harbour Cam)";
// "No cameras yet" for an empty catalogue.
std::string statusScreenText(const HealthSummary& summary);

// The active catalogue as the scheduler last read it, for the console's
// report and the status screen. Any thread.
void publishCatalogue(std::vector<CameraRef> cameras);
std::vector<CameraRef> publishedCatalogue();
