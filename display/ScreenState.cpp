#include "display/ScreenState.h"

#include "core/ServiceEvents.h"

#include <ctime>
#include <mutex>

namespace {
std::mutex gMutex;
ScreenState gState;
} // namespace

ScreenState screenState()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState;
}

void noteScreenPicture(std::vector<std::string> urls)
{
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::uint64_t count;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gState.urls = std::move(urls);
        gState.shownAt = now;
        // Copied under the lock, so the event published after unlocking carries this picture's own
        // number.
        count = ++gState.picturesShown;
    }
    publishServiceEvent("picture", "{\"shown_at\":" + std::to_string(now) + ",\"count\":" + std::to_string(count) + "}");
}

void noteLiveCameras(std::vector<std::string> urls)
{
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gState.liveUrls == urls)
            return;
        gState.liveUrls = std::move(urls);
        count = gState.liveUrls.size();
    }
    publishServiceEvent("live", "{\"playing\":" + std::to_string(count) + "}");
}
