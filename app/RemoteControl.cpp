#include "app/RemoteControl.h"

#include "core/Globals.h"
#include "platform/CascadeApp.h"
#include "platform/CascadeKeys.h"
#include "platform/CascadeSettings.h"
#include "platform/UiDispatcher.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace {

std::mutex gSettersMutex;
ViewerSetters gSetters;

} // namespace

std::optional<unsigned long> remoteKeyCode(const std::string& name)
{
    static const struct {
        const char* name;
        unsigned long code;
    } keys[] = {
        { "play", kCascadeKeyPlayPause },
        { "pause", kCascadeKeyPlayPause },
        { "playpause", kCascadeKeyPlayPause },
        { "next", kCascadeKeyFastForward },
        { "previous", kCascadeKeyRewind },
        { "forward10", kCascadeKeyEast },
        { "back10", kCascadeKeyWest },
    };
    for (const auto& k : keys)
        if (name == k.name)
            return k.code;
    return std::nullopt;
}

bool pressRemoteKey(const std::string& name)
{
    std::optional<unsigned long> code = remoteKeyCode(name);
    if (!code)
        return false;
    // Both names share one toggle key, so a blind press could do the opposite: "pause" while
    // bPaused is already true would resume.
    if (name == "play" || name == "pause") {
        bool wantPaused = name == "pause";
        // Decided on the user-interface thread, where the pause changes.
        ui_dispatch::queue([wantPaused] {
            if (bPaused != wantPaused)
                CascadeApp::InjectKey(kCascadeKeyPlayPause);
        });
        // True means the check was queued, not that a key was pressed.
        return true;
    }
    CascadeApp::InjectKey(*code);
    return true;
}

void registerViewerSetters(ViewerSetters setters)
{
    std::lock_guard<std::mutex> lock(gSettersMutex);
    gSetters = std::move(setters);
}

ViewerSetters viewerSetters()
{
    std::lock_guard<std::mutex> lock(gSettersMutex);
    // Fallbacks fill gaps in the copy only, one by one; gSetters stays as registered.
    ViewerSetters s = gSetters;
    if (!s.setDelay)
        s.setDelay = [](int v) { giDelaySeconds = v; bNext = true; };
    if (!s.setGridWidth)
        s.setGridWidth = [](int v) { giGridWidth = v; bNext = true; };
    if (!s.setShowCameraName)
        s.setShowCameraName = [](bool v) { bShowCameraName = v; bNext = true; };
    if (!s.setShowCameraUrl)
        s.setShowCameraUrl = [](bool v) { bShowCameraURL = v; bNext = true; };
    if (!s.setChangeCameraEachUpdate)
        s.setChangeCameraEachUpdate = [](bool v) { bChangeCameraEachUpdate = v; bNext = true; };
    return s;
}

bool runOnUiThreadAndWait(std::function<void()> task, int timeoutMs)
{
    // Waiting here for work queued to this same thread would block it, so the task runs directly
    // and timeoutMs is ignored.
    if (ui_dispatch::onUiThread()) {
        task();
        return true;
    }
    // Shared with the closure, because the task may finish after a timeout has ended this call.
    // Whatever the task captures must outlive that too.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    ui_dispatch::run([done, task = std::move(task)] {
        task();
        done->set_value();
    });
    return finished.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

std::string pathBesideSettings(const std::string& fileName)
{
    std::string settings = CascadeSettings::DatabasePath();
    std::size_t slash = settings.rfind('/');
    // With "/a/b.db", slash is 2 and the kept prefix "/a/"; without a slash the bare name is
    // returned.
    return slash == std::string::npos ? fileName : settings.substr(0, slash + 1) + fileName;
}
