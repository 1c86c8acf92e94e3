#include "platform/CascadeApp.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CascadeKeys.h"
#include "platform/CascadeScreen.h"
#include "platform/ControlFifo.h"
#include "platform/DisplayDevice.h"
#include "platform/KeyMap.h"
#include "platform/PlatformConfig.h"
#include "platform/PlatformLog.h"
#include "platform/Presenter.h"
#include "platform/TimerQueue.h"
#include "platform/UiDispatcher.h"
#include "platform/WindowTree.h"

namespace {

std::atomic<CascadeApp*> s_app { nullptr };
std::atomic<bool> s_terminate { false };
std::atomic<int> s_exitCode { 0 };
// True while a wake event sits in SDL's queue, so a burst of queued tasks adds one event and not
// hundreds. handleEvent clears it when it takes the event.
std::atomic<bool> s_wakePending { false };
// Registered by the first Run and kept for later ones, because SDL does not take event numbers
// back.
Uint32 s_wakeEvent = 0;
Presenter* s_presenter = nullptr; // while Run runs; user-interface thread only
bool s_presentAgain = false; // a snapshot repainted the plane; user-interface thread only

// Without a real display SDL can only wait by polling every millisecond;
// there the loop sleeps on this instead, and SDL's queue is polled when it wakes.
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool raised = false;
    bool inUse = false; // set by Run before the loop starts
};
WakeSignal s_wake;

void waitForWake(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(s_wake.mutex);
    // The predicate catches a wake raised before the wait began, which a bare wait would miss, and
    // ignores spurious wakeups. Several wakes before this point merge into one turn of the loop.
    s_wake.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return s_wake.raised; });
    s_wake.raised = false;
}

// Called under the dispatcher's lock; one wake event in the queue is enough.
void pushWake()
{
    if (s_wake.inUse) {
        {
            std::lock_guard<std::mutex> lock(s_wake.mutex);
            s_wake.raised = true;
        }
        // Notified after the lock is released, so the woken thread does not at once block on the
        // mutex.
        s_wake.cv.notify_one();
        return;
    }
    if (s_wakePending.exchange(true)) return;
    SDL_Event event {};
    event.type = s_wakeEvent;
    // Without this reset a full queue would leave the flag set, and later wakes would be dropped
    // as already pending.
    if (SDL_PushEvent(&event) < 0) s_wakePending = false;
}

void pressKey(unsigned long code)
{
    WindowTree::deliverKey(code, true);
    WindowTree::deliverKey(code, false);
}

void repaint()
{
    CascadeBitmap& plane = CascadeScreen::GetBitmap();
    WindowTree::paint(plane);
    if (s_presenter) s_presenter->uploadPlane(plane);
}

// Returns true when the window needs presenting again.
bool handleEvent(const SDL_Event& event)
{
    CascadeApp* app = s_app.load();
    switch (event.type) {
    case SDL_QUIT:
        // Not a key: whatever window has the focus, the program ends.
        if (app)
            app->OnQuitRequest();
        else
            s_terminate = true;
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        unsigned long code = key_map::remoteCode(event.key.keysym.sym, event.key.keysym.scancode);
        // A held key sends repeated downs; they pass only for codes that key_map lets repeat. The
        // release is not filtered, so a window still sees the key go up.
        if (event.type == SDL_KEYDOWN && event.key.repeat && !key_map::repeats(code)) return false;
        if (code) WindowTree::deliverKey(code, event.type == SDL_KEYDOWN);
        return false;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (app) app->OnActivate();
            return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (app) app->OnDeactivate();
            return false;
        default:
            return true; // exposed, resized, restored: draw again
        }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // Textures may have lost their contents, so presenting again is not enough: the dirty mark
        // makes the loop repaint the plane and upload it anew.
        WindowTree::markDirty();
        return true;
    default:
        // The event carries no data; its work is done once it has ended the wait. Clearing the
        // flag lets the next pushWake queue another.
        if (event.type == s_wakeEvent) s_wakePending = false;
        return false;
    }
}

} // namespace

CascadeApp::CascadeApp() { s_app = this; }

CascadeApp::~CascadeApp()
{
    CascadeApp* self = this;
    // Clears the pointer only if it still names this object, so destroying an older instance
    // leaves a newer one registered.
    s_app.compare_exchange_strong(self, nullptr);
}

int CascadeApp::OnAppInit() { return 0; }
void CascadeApp::OnAppExit() { }
void CascadeApp::OnActivate() { }
void CascadeApp::OnDeactivate() { }
bool CascadeApp::OnKeyPreview(unsigned long, bool) { return false; }
bool CascadeApp::OnKeyDown(unsigned long) { return false; }
bool CascadeApp::OnKeyDownInactive(unsigned long) { return false; }
bool CascadeApp::OnKeyUp(unsigned long) { return false; }
bool CascadeApp::OnKeyUpInactive(unsigned long) { return false; }
void CascadeApp::OnMountMessage(unsigned long) { }
void CascadeApp::OnPowerMessage(unsigned long) { }
void CascadeApp::OnScreenMessage(unsigned long) { }
void CascadeApp::OnWormholeMessage(unsigned long) { }
void CascadeApp::OnWidgetParametersChanged() { }
void CascadeApp::OnECPCommand(const char*) { }
void CascadeApp::OnSignal(int) { }
void CascadeApp::OnQuitRequest() { Terminate(0); }

CascadeApp* CascadeApp::GetApp() { return s_app.load(); }

bool CascadeApp::IsRunning() const { return ui_dispatch::loopRunning() && s_app.load() == this; }

void CascadeApp::Terminate(int code)
{
    // The code is stored before the flag, so a loop that sees the flag also returns this code. The
    // wake then ends a sleep that could otherwise last until the next event or timer.
    s_exitCode = code;
    s_terminate = true;
    ui_dispatch::wake();
}

int CascadeApp::Run(int, char**)
{
    if (ui_dispatch::loopRunning()) return 1; // one loop at a time
    s_app = this;
    // The program installs its own signal handlers; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // VISTARO_VIDEO_DRIVER (such as kmsdrm, the console's display without an
    // X server) wins over SDL_VIDEODRIVER and over headless running.
    std::string requested = platform_config::videoDriver();
    // The override priority is needed because a hint set with normal priority loses to an
    // SDL_VIDEODRIVER environment variable.
    if (platform_config::ownVideoDriver())
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, requested.c_str(), SDL_HINT_OVERRIDE);
    else if (platform_config::headless() && requested.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    bool kmsdrm = display_device::isKmsDrm(requested);
    if (kmsdrm) {
        std::string problem = display_device::drmProblem();
        if (!problem.empty()) {
            platform_log::loud("cannot start the display: %s", problem.c_str());
            return 1;
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        platform_log::loud("cannot start the display: %s%s", SDL_GetError(),
                           kmsdrm ? " (KMS/DRM needs the console's display free: no X server or other program holding it)" : "");
        return 1;
    }
    if (s_wakeEvent == 0) s_wakeEvent = SDL_RegisterEvents(1);
    platform_log::write("pictures from %s", platform_config::graphicsRoot().c_str());
    Presenter presenter;
    if (s_wakeEvent == (Uint32)-1 || !presenter.open()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    s_presenter = &presenter;
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    s_wake.inUse = driver == "offscreen" || driver == "dummy";
    SDL_DisableScreenSaver();
    // Clears what an earlier Run left behind. This comes before start(), which hands out pushWake:
    // from then on a wake may arrive from another thread and relies on s_wakeEvent and
    // s_wake.inUse being settled.
    s_terminate = false;
    s_exitCode = 0;
    s_wakePending = false;
    ui_dispatch::start(&pushWake);

    ControlFifo fifo;
    std::string fifoPath = platform_config::controlFifo();
    if (!fifoPath.empty()) fifo.start(fifoPath);

    int init = OnAppInit();
    if (init != 0) platform_log::write("OnAppInit returned %d", init);
    WindowTree::markDirty();

    bool needPresent = true;
    while (!s_terminate) {
        // Tasks and timers run before the paint so that what they change shows in the same frame.
        // Either may call Terminate, hence the second test before painting.
        ui_dispatch::runPending();
        timer_queue::fireDue();
        if (s_terminate) break;
        if (WindowTree::takeDirty()) {
            repaint();
            needPresent = true;
        }
        // A new video frame needs presenting but no repaint, since the graphics plane is
        // unchanged.
        if (needPresent || s_presentAgain || presenter.videoChanged()) {
            presenter.present();
            needPresent = false;
            s_presentAgain = false;
        }
        SDL_Event event;
        if (s_wake.inUse) {
            // Events pushed straight into SDL's queue wait at most 100 ms.
            waitForWake(timer_queue::msUntilNext(100));
            // handleEvent stands left of the || on purpose: with the operands swapped, a true
            // needPresent would short-circuit and the event would be lost unhandled.
            while (!s_terminate && SDL_PollEvent(&event))
                needPresent = handleEvent(event) || needPresent;
        } else if (SDL_WaitEventTimeout(&event, timer_queue::msUntilNext(1000))) {
            do {
                needPresent = handleEvent(event) || needPresent;
            } while (!s_terminate && SDL_PollEvent(&event));
        }
    }

    // The sources of new work stop before OnAppExit. The pointer is cleared before the presenter
    // closes, so PresentNow finds null and not a closed presenter.
    fifo.stop();
    ui_dispatch::stop();
    OnAppExit();
    s_presenter = nullptr;
    presenter.close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return s_exitCode;
}

void CascadeApp::InjectKey(unsigned long code)
{
    ui_dispatch::queue([code] { pressKey(code); });
}

bool CascadeApp::SavePresentedFrame(const char* path)
{
    if (!path || !*path || !ui_dispatch::loopRunning()) return false;
    std::string target = path;
    // Holds its own copy of the path because it may run after the caller has returned. Taking the
    // dirty mark here hides the change from the loop, so s_presentAgain tells the loop to show the
    // repainted plane on the display too.
    auto shoot = [target]() {
        if (!s_presenter) return false;
        if (WindowTree::takeDirty()) {
            repaint();
            s_presentAgain = true;
        }
        return s_presenter->snapshot(target.c_str());
    };
    if (ui_dispatch::onUiThread()) return shoot();
    // Shared with the queued task, because after the ten-second timeout this function returns
    // while the task may still run and set the value. False therefore does not prove that no file
    // will appear.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    ui_dispatch::run([done, shoot] { done->set_value(shoot()); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    return result.get();
}

void CascadeApp::PresentNow()
{
    if (!ui_dispatch::onUiThread() || !s_presenter) return;
    if (WindowTree::takeDirty()) repaint();
    s_presenter->present();
}

void CascadeApp::PostToUiThread(std::function<void()> task) { ui_dispatch::run(std::move(task)); }

bool CascadeApp::IsUiThread() { return ui_dispatch::onUiThread(); }
