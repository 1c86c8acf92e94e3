#include "media/LiveCameras.h"

#include "media/StreamUrl.h"

#include <mutex>
#include <set>
#include <strings.h>

namespace media {

namespace {

    // Far more cameras than a catalogue shows in a day; past it, the
    // cameras seen since are learnt again at their next download.
    constexpr std::size_t kMaxKnown = 4096;

    std::mutex gMutex;
    std::set<std::string>& playlistCameras()
    {
        static auto* cameras = new std::set<std::string>; // asked from threads to the end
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
    auto& cameras = playlistCameras();
    if (!playlist) {
        cameras.erase(url);
        return;
    }
    if (cameras.size() >= kMaxKnown && !cameras.count(url))
        cameras.clear();
    cameras.insert(url);
}

bool playsLive(const std::string& url)
{
    if (isStreamUrl(url.c_str()))
        return true;
    if (!httpScheme(url))
        return false;
    if (playlistPath(url))
        return true;
    std::lock_guard<std::mutex> lock(gMutex);
    return playlistCameras().count(url) != 0;
}

} // namespace media
