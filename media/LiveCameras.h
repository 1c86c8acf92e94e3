// Which cameras play live: rtsp:// cameras, and http(s) cameras that are
// HLS streams: known by their last answer being a playlist (the download
// found it) or, before any answer, by a path ending in ".m3u8". Safe from
// any thread.
#pragma once

#include <string>

namespace media {

// A download of url was answered: with an HLS playlist, or with a picture.
void noteCameraAnswer(const std::string& url, bool playlist);

bool playsLive(const std::string& url);

} // namespace media
