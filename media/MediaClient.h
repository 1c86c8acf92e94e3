// The viewer's side of the media process: the only way the viewer reads a
// stream. It starts vistaro-media on demand (one helper per stream being
// read at the time: a grab, or a live stream), hands it one URL, its
// options and a deadline over the channel, and ends it when it misbehaves:
// a crash, an abort, a kill, an answer later than the deadline allows or a
// malformed message is the camera's error ("the stream reader stopped:
// signal 11"), never the viewer's. Helpers that sit idle for a minute are
// ended; none outlives the viewer. Safe from any thread.
#pragma once

#include "media/FrameRing.h"
#include "net/SaveURLToFile.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

using Deadline = std::chrono::steady_clock::time_point;

// How long a helper is kept without work.
inline constexpr std::chrono::seconds kHelperIdleTime { 60 };
// Tests: another idle time (kHelperIdleTime again with zero).
void setHelperIdleTime(std::chrono::milliseconds idle);
// How long past its deadline a helper may take to answer before it is
// ended (it stops itself at the deadline; this covers what FFmpeg does
// that no deadline reaches, such as a host name lookup of its own).
inline constexpr std::chrono::milliseconds kDeadlineGrace { 1500 };

// The helper program: the path set here (tests), else vistaro-media beside
// the running program (a build tree), else ../lib/vistaro/vistaro-media
// from the program's folder (a package), else /usr/lib/vistaro/.
void setHelperPath(const std::string& path);
std::string helperPath();

// One picture of a stream camera into path as JPEG, replaced whole or not
// at all, with SaveURLToFile's codes and messages (the message is logged
// with the URL masked). An rtsp:// url, or (playlist non-empty in details,
// as SaveURLToFile left it) an HLS camera. details->pictureSignature gets
// the picture's likeness.
int grabStreamPicture(const char* url, const char* path, char* message, std::size_t messageSize,
                      SaveURLDetails* details, Deadline deadline);

// The deadline of a download that starts now (HTTPConnection::iDownloadTimeout).
Deadline downloadDeadline();

// Process ids of the helpers now running (tests, health figures).
std::vector<int> helperPids();

// Ends every helper now and waits for them (the viewer's shutdown).
void endAllHelpers();

// A stream played live into a frame ring by a helper of its own.
class LiveStream {
public:
    struct Options {
        std::uint32_t maxWidth = 1920; // frames are scaled down to fit
        std::uint32_t maxHeight = 1080;
        std::uint32_t slots = 4;
    };
    LiveStream();
    ~LiveStream(); // stops the stream
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // Asks a helper to play url; false with the reason (nothing started).
    // openDeadline bounds the connection and the first frame.
    bool start(const std::string& url, const Options& options, Deadline openDeadline, std::string* error);

    // Readable when the helper said something (a frame, the end): then call
    // poll(). -1 when not started.
    int wakeFd() const;
    // Reads what the helper said, without waiting. False once the stream
    // has ended for good; result()/message() say why.
    bool poll();

    // The newest frame not taken yet, valid to read until stillValid()
    // says otherwise; false when there is none.
    // The fields are as checked when taken (the slot itself is the
    // helper's to write).
    struct Frame {
        const FrameSlot* slot = nullptr;
        const std::uint8_t* planes[3] = {};
        std::uint32_t strides[3] = {};
        std::uint64_t sequence = 0;
        std::uint32_t width = 0, height = 0;
        std::int64_t ptsMicros = kNoTime;
        std::int64_t decodedAtNanos = 0;
        std::uint32_t flags = 0;
    };
    bool takeNewest(Frame* frame);
    // Whether the frame was left whole while it was read (check after use).
    bool stillValid(const Frame& frame) const;
    // Frames skipped by takeNewest (overwritten or superseded).
    std::uint64_t droppedFrames() const;

    void stop();
    bool ended() const;
    int result() const;
    std::string message() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace media
