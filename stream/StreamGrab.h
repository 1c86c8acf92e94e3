// One picture from a camera that only streams: an rtsp:// URL, or an HLS
// playlist an http(s) camera answered with. Runs in the media process
// (vistaro-media), one grab at a time. Connects, signs in (Basic or Digest
// from the URL's user-info, as libavformat does), waits for the first
// keyframe, decodes that one picture and gives it as JPEG with its
// likeness. Everything, the wait for a keyframe and the decode included,
// ends by the deadline, and a grab that costs more than its share (CPU,
// memory; see media/README.md) ends early. Result codes and messages are
// SaveURLToFile's.
#pragma once

#include "net/SaveURLToFile.h"
#include "net/WebAddress.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace stream {

using Deadline = std::chrono::steady_clock::time_point;

// The most tracks an RTSP description may offer; a camera has one or two.
inline constexpr unsigned kMaxTracks = 16;
// What a grab may cost beside its decoded picture, and the CPU time it may
// spend without a picture.
inline constexpr long long kGrabExtraBytes = 64LL * 1024 * 1024;
// A grab is ended once it has grown this much beside its picture: FFmpeg's
// buffers grow by doubling, so one may briefly hold three times what it had
// read when it grows, and the bound above still holds.
inline constexpr long long kGrabGrowthLimit = kGrabExtraBytes / 3;
inline constexpr double kGrabCpuSeconds = 2.0;

struct GrabbedPicture {
    std::vector<unsigned char> jpeg;
    std::string signature; // imaging/PictureSignature.h
    int width = 0;
    int height = 0;
};

// Grabs one picture of an rtsp:// camera.
int grabRtspPicture(const char* url, GrabbedPicture* out, std::string* message, Deadline deadline);

// Grabs the newest picture of an HLS playlist (its text, and the address it
// was read from): from the newest segment it lists. cameraUrl lends its
// user-info to segments on the same host.
int grabHlsPicture(const char* cameraUrl, const std::string& playlist, const WebAddress& playlistAddress,
                   GrabbedPicture* out, std::string* message, Deadline deadline);

} // namespace stream
