#include "media/LiveCameras.h"

#include "media/StreamUrl.h"

#include <map>
#include <mutex>
#include <strings.h>

namespace media {

namespace {

    // Far more cameras than a catalogue shows in a day; past it, the
    // cameras seen since are learnt again at their next download.
    constexpr std::size_t kMaxKnown = 4096;

    std::mutex gMutex;
    // The last answer of each camera: a playlist or not.
    std::map<std::string, bool>& answers()
    {
        static auto* cameras = new std::map<std::string, bool>; // asked from threads to the end
        return *cameras;
    }

    bool httpScheme(const std::string& url)
    {
        return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
    }

    // The path (before any query or fragment) ends in ".m3u8".
    bool playlistPath(const std::string& url)
    {
        std::size_t end = url.find_first_of("?#");
        std::string path = url.substr(0, end);
        return path.size() > 5 && strcasecmp(path.c_str() + path.size() - 5, ".m3u8") == 0;
    }

} // namespace

void noteCameraAnswer(const std::string& url, bool playlist)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto& cameras = answers();
    if (cameras.size() >= kMaxKnown && !cameras.count(url))
        cameras.clear();
    cameras[url] = playlist;
}

bool playsLive(const std::string& url)
{
    if (isStreamUrl(url.c_str()))
        return true;
    if (!httpScheme(url))
        return false;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = answers().find(url);
        if (it != answers().end())
            return it->second;
    }
    return playlistPath(url);
}

} // namespace media
