// One picture from a camera that only streams: an rtsp:// URL, or an HLS
// playlist an http(s) camera answered with. Connects, signs in (Basic or
// Digest from the URL's user-info, as libavformat does), waits for the
// first keyframe, decodes that one picture and saves it as JPEG to the
// download file, replaced whole or not at all. Everything, the wait for a
// keyframe and the decode included, ends by the deadline or soon after
// exit is requested. Result codes and messages are SaveURLToFile's; the
// message is logged. Safe to call from several download threads at once.
#pragma once

#include "net/SaveURLToFile.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace stream {

using Deadline = std::chrono::steady_clock::time_point;

// The most tracks an RTSP description may offer; a camera has one or two.
inline constexpr unsigned kMaxTracks = 16;

// rtsp:// (in any letter case): a camera the grabber reads.
bool isStreamUrl(const char* url);

// What the URL's fragment asks of the grab.
struct StreamOptions {
    bool udp = false; // "#transport=udp"; TCP interleaved otherwise
};
// The URL as FFmpeg is given it (no fragment) and the options it names.
std::string streamTarget(const char* url, StreamOptions* options);

// Grabs one picture of an rtsp:// camera into path. details (may be null)
// gets the picture's likeness.
int grabRtspPicture(const char* url, const char* path, char* message, std::size_t messageSize,
                    SaveURLDetails* details, Deadline deadline);

// Grabs the newest picture of the HLS playlist in details (as SaveURLToFile
// left it): from the newest segment the playlist lists. cameraUrl lends its
// user-info to segments on the same host.
int grabHlsPicture(const char* cameraUrl, const char* path, char* message, std::size_t messageSize,
                   SaveURLDetails* details, Deadline deadline);

// The deadline of a download that starts now (HTTPConnection::iDownloadTimeout).
Deadline downloadDeadline();

} // namespace stream
