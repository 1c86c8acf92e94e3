#include "display/HealthText.h"

#include "display/HealthStore.h"
#include "imaging/PictureCheck.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>

std::string pictureAgeText(std::int64_t seconds)
{
    char text[48];
    if (seconds < 60)
        return "just now";
    // Divisions round down, so 3599 s reads "59 min ago". Hours run on to 47, which makes 172800 s
    // the first age told in days, "2 d ago".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min ago", static_cast<long long>(seconds / 60));
    else if (seconds < 48 * 3600)
        std::snprintf(text, sizeof text, "%lld h ago", static_cast<long long>(seconds / 3600));
    else
        std::snprintf(text, sizeof text, "%lld d ago", static_cast<long long>(seconds / 86400));
    return text;
}

std::string waitText(std::int64_t seconds)
{
    char text[48];
    if (seconds <= 0)
        return "now";
    // Seconds are kept up to 119 and minutes up to 119, so the smallest values after a change of
    // unit are "in 2 min" and "in 2 h".
    if (seconds < 120)
        std::snprintf(text, sizeof text, "in %lld s", static_cast<long long>(seconds));
    else if (seconds < 2 * 3600)
        std::snprintf(text, sizeof text, "in %lld min", static_cast<long long>(seconds / 60));
    else
        std::snprintf(text, sizeof text, "in %lld h", static_cast<long long>(seconds / 3600));
    return text;
}

const char* healthStatusText(const HealthRecord& r)
{
    if (r.lastAttempt == 0 && r.lastSuccess == 0 && r.consecutiveFailures == 0)
        return "new";
    // Failures are tested before the frozen mark, so a camera with both reads "failing".
    if (r.consecutiveFailures > 0)
        return "failing";
    if (r.frozenSince != 0)
        return "frozen";
    return "ok";
}

bool pictureIncomplete(const HealthRecord& r)
{
    // No static string: the web service's threads may ask during exit.
    constexpr std::string_view mark = kPictureIncompleteText;
    std::string_view m = r.lastMessage;
    return r.lastResult == 0 && r.consecutiveFailures == 0 && m.size() >= mark.size()
        && m.substr(m.size() - mark.size()) == mark;
}

std::string frozenSinceText(const HealthRecord& r)
{
    if (r.frozenSince == 0)
        return "";
    time_t since = static_cast<time_t>(r.frozenSince);
    std::tm local {};
    if (!localtime_r(&since, &local))
        return "frozen";
    char text[48];
    std::strftime(text, sizeof text, "frozen since %H:%M", &local);
    return text;
}

HealthSummary summarizeHealth(const std::vector<CameraRef>& cameras, std::int64_t now)
{
    HealthSummary s;
    s.cameras = static_cast<int>(cameras.size());
    std::map<std::string, int> failures;
    std::map<std::string, std::string> firstCamera;
    HealthStore& store = cameraHealth();
    for (const CameraRef& camera : cameras) {
        auto record = store.find(camera.url);
        if (!record)
            continue;
        // A success exactly 3600 s old still counts; 0 stands for no success yet.
        if (record->lastSuccess > 0 && record->lastSuccess >= now - 3600)
            ++s.answeredLastHour;
        if (record->consecutiveFailures > 0 && !record->lastMessage.empty()) {
            ++failures[record->lastMessage];
            // emplace leaves an existing entry alone, so the first camera in list order stays the
            // example for its message.
            firstCamera.emplace(record->lastMessage, camera.name);
        }
    }
    int most = 0;
    for (const auto& [message, count] : failures) {
        // The map runs in message order and the comparison is strict, so among equally frequent
        // messages the alphabetically first wins.
        if (count > most) {
            most = count;
            s.commonFailure = message;
            s.exampleCamera = firstCamera[message];
        }
    }
    return s;
}

std::string statusScreenText(const HealthSummary& s)
{
    // A fresh install: the screen is the way in for the new owner.
    if (s.cameras == 0)
        return "No cameras yet";
    std::string text = "No picture yet: " + std::to_string(s.answeredLastHour) + " of " + std::to_string(s.cameras)
        + (s.cameras == 1 ? " camera answered." : " cameras answered.");
    if (!s.commonFailure.empty())
        text += " Most: " + s.commonFailure + " (" + s.exampleCamera + ")";
    return text;
}

namespace {
std::mutex gCatalogueMutex;
std::vector<CameraRef> gCatalogue;
} // namespace

void publishCatalogue(std::vector<CameraRef> cameras)
{
    std::lock_guard<std::mutex> lock(gCatalogueMutex);
    gCatalogue = std::move(cameras);
}

std::vector<CameraRef> publishedCatalogue()
{
    std::lock_guard<std::mutex> lock(gCatalogueMutex);
    // The copy is made under the lock, so a later publish cannot change the list a caller is
    // walking.
    return gCatalogue;
}
