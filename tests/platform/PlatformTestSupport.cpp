/*
 * Prepares the process for the platform tests and implements their helpers. A static object sets
 * the environment before main, though its order against static objects in other source files is
 * not fixed. runApp then drives a scripted application under a time limit, while recording windows
 * append their callbacks to a journal that the test compares.
 */
#include "PlatformTestSupport.h"

#include "core/Log.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// Headless, small and private for every test of this binary.
struct HeadlessEnvironment {
    HeadlessEnvironment()
    {
        // VISTARO_TEST_VIDEODRIVER=x11 runs the same tests in a real window (under Xvfb).
        const char* driver = std::getenv("VISTARO_TEST_VIDEODRIVER");
        // An empty variable counts as unset. A named driver also turns headless mode off, so that
        // a real window opens.
        setenv("SDL_VIDEODRIVER", driver && *driver ? driver : "offscreen", 1);
        setenv("VISTARO_HEADLESS", driver && *driver ? "0" : "1", 1);
        unsetenv("VISTARO_CONTROL_FIFO");
        unsetenv("VISTARO_FULLSCREEN");
        unsetenv("VISTARO_WINDOW");
        setenv("VISTARO_SCREEN", "320x180", 1);
        // The folder does not exist, so the tests cannot touch real settings.
        setenv("VISTARO_SETTINGS_DB", "/nonexistent-dir/settings.db", 1);
        Log::disable(); // no default.log in the build folder
    }
} headlessEnvironment;

} // namespace

TempDir::TempDir()
{
    char pattern[] = "/tmp/vistaro-platform-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // If mkdtemp failed, the path is the shared /tmp itself, which must not be deleted. The error
    // code overload keeps the destructor from throwing.
    if (m_path != "/tmp") std::filesystem::remove_all(m_path, ignored);
}

bool imageMagick(const std::string& arguments)
{
    std::string command = "convert " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

int runApp(ScriptedApp& app, std::function<int()> init, int limitMs)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Terminate may be called from any thread.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait checks done under the lock, so a loop that ends before the watchdog starts
        // waiting is not missed, and a stray wake-up does not count as the end. On a timeout Run
        // returns -99.
        if (!finished.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return done; }))
            app.Terminate(-99);
    });
    app.init = std::move(init);
    int code = app.Run(0, nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    // The watchdog refers to app and to the locals above, so it must have ended before they go
    // away.
    watchdog.join();
    return code;
}

bool RecordingWindow::OnKeyDown(unsigned long key)
{
    char text[32];
    // The code is written in lower-case hexadecimal, so key 0x1000B in a window named "a" is
    // recorded as "a:key 1000b".
    std::snprintf(text, sizeof text, "key %lx", key);
    note(text);
    return m_handles;
}

bool RecordingWindow::OnNavKey(unsigned long key, CascadeWindow*& next)
{
    char text[32];
    std::snprintf(text, sizeof text, "nav %lx", key);
    note(text);
    // Without a target, next keeps the value the caller gave it.
    if (moveFocusTo) next = moveFocusTo;
    return m_handles;
}

CascadeColor pixelOf(const CascadeBitmap& picture, long x, long y) { return picture.GetPixel(x, y); }

// The tolerance applies to each channel by itself, alpha included, and a difference equal to it
// still passes.
bool near(const CascadeColor& got, const CascadeColor& want, int tolerance)
{
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}
