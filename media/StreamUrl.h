// What the viewer knows of a stream camera's URL without reading the
// stream: whether it is one, and the options its fragment names (the
// fragment never reaches the server). Pure functions; safe from any thread.
#pragma once

#include <string>

namespace media {

// rtsp:// (in any letter case): a camera the media process reads.
bool isStreamUrl(const char* url);

// What the URL's fragment asks of the grab.
struct StreamOptions {
    bool udp = false; // "#transport=udp"; TCP interleaved otherwise
};
// The URL as FFmpeg is given it (no fragment) and the options it names.
std::string streamTarget(const char* url, StreamOptions* options);

} // namespace media
