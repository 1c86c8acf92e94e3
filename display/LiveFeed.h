// Where live frames come from: one stream camera played by the media
// process, read frame by frame. The display step sees only this; the
// program plugs in the media process's reader at start-up (tests plug in
// their own).
#pragma once

#include "core/LivePicture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LiveFeed {
public:
    virtual ~LiveFeed() = default;

    enum class Got {
        Frame, // image and info hold a frame newer than the last one
        Nothing, // no newer frame within the wait
        Ended, // the stream ended or failed for good; why() says why
    };
    static constexpr std::int64_t kNoTime = INT64_MIN;
    struct FrameInfo {
        std::int64_t ptsMicros = kNoTime; // the stream's clock; kNoTime when unknown
        std::int64_t arrivedMicros = 0; // steady clock, when the frame was decoded
        bool discontinuity = false; // time stamps restart here
        std::uint64_t dropped = 0; // frames skipped before this one
    };

    // Waits at most timeout for a frame newer than the last one taken and
    // copies it into image (whose buffer is reused). Called from one thread.
    virtual Got next(LiveImage& image, FrameInfo& info, std::chrono::milliseconds timeout) = 0;
    virtual std::string why() const = 0;
};

struct LiveFeedRequest {
    std::string url;
    std::chrono::steady_clock::time_point openDeadline; // the connection and the first frame
    // Frames larger than this are scaled down to it once, where they are
    // decoded: the size of the cell on the screen.
    unsigned maxWidth = 1920;
    unsigned maxHeight = 1080;
};

// Opens a stream for live play; null with the reason when it cannot start.
using LiveFeedOpener = std::function<std::unique_ptr<LiveFeed>(const LiveFeedRequest& request, std::string* error)>;

// The media process's streams (the default); tests set their own. Null:
// back to the default.
void setLiveFeedOpener(LiveFeedOpener opener);

// A feed from the media process.
std::unique_ptr<LiveFeed> openMediaLiveFeed(const LiveFeedRequest& request, std::string* error);
