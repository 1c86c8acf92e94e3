// The event loop: start-up, timers, Terminate, work from other threads,
// closing the window, and the control FIFO.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "PlatformTestSupport.h"

namespace {

// Like the program's application object: built before main, before SDL.
struct StaticWindow : CascadeWindow, CascadeTimer {
    // Screen, file, picture and timer calls all have to work here, with no SDL and no loop yet.
    // The picture file does not exist, so icon stays empty, and the timer must still be alive when
    // a loop finally runs.
    StaticWindow()
    {
        SetRectAbsolute(CascadeScreen::GetRect());
        unsigned long id = 1;
        CascadeScreen::GetCurrentOutputResolution(id);
        CascadeScreen::GetOutputResolutionScaleRect(id, scale);
        CascadeFile file("/usr/local/roku/graphics/none/missing.png");
        file.Open("r");
        icon.LoadPictureFromBitmapFile(file, 2);
        timer = SetTimer(20);
    }
    void OnTimer(unsigned long id) override
    {
        // The timer is not killed anywhere, so it can tick in the loop of another test. The
        // IsMaterialized check keeps such a tick from ending that loop with code 9.
        if (id == timer && IsMaterialized()) CascadeApp::GetApp()->Terminate(9);
    }
    CascadeRect scale;
    CascadePictureWidget icon;
    std::uint32_t timer = 0;
} staticWindow;

TEST(AppLoop, objects_built_before_main_work_in_the_loop)
{
    // Which size depends on whether the test environment was set up first.
    EXPECT_FALSE(staticWindow.GetRectAbsolute().IsEmpty());
    EXPECT_FALSE(staticWindow.scale.IsEmpty());
    EXPECT_NE(staticWindow.timer, 0u);
    ScriptedApp app;
    int code = runApp(app, [&] {
        staticWindow.Materialize(1);
        staticWindow.icon.Materialize(1); // empty picture: paints nothing
        return 0;
    });
    // These windows outlive app. Hiding them keeps them out of later tests and makes further ticks
    // of the timer harmless.
    staticWindow.Vanish();
    staticWindow.icon.Vanish();
    EXPECT_EQ(code, 9);
}

// Terminate comes from inside OnAppInit, before the loop has turned once. The request must not be
// lost, and Run must return 42 and not the 0 that the start-up script returns.
TEST(AppLoop, terminate_ends_run_with_its_code_after_one_init)
{
    ScriptedApp app;
    int inits = 0;
    int code = runApp(app, [&] {
        ++inits;
        EXPECT_TRUE(app.IsRunning());
        EXPECT_TRUE(CascadeApp::IsUiThread());
        app.Terminate(42);
        return 0;
    });
    EXPECT_EQ(code, 42);
    EXPECT_EQ(inits, 1);
    EXPECT_FALSE(app.IsRunning());
}

TEST(AppLoop, timers_repeat_on_the_ui_thread_until_killed)
{
    // The 10 ms timer kills itself in its own callback on its third tick, after about 30 ms. The
    // 150 ms timer ends the loop much later, which leaves time for a wrong fourth tick to be
    // counted.
    struct Ticker : CascadeTimer {
        std::thread::id uiThread;
        std::vector<unsigned long> ids;
        bool offThread = false;
        std::uint32_t fast = 0, slow = 0;
        void OnTimer(unsigned long id) override
        {
            offThread |= std::this_thread::get_id() != uiThread;
            ids.push_back(id);
            if (id == fast && std::count(ids.begin(), ids.end(), fast) == 3) KillTimer(fast);
            if (id == slow) CascadeApp::GetApp()->Terminate(5);
        }
    } ticker;
    ScriptedApp app;
    int code = runApp(app, [&] {
        ticker.uiThread = std::this_thread::get_id();
        ticker.fast = ticker.SetTimer(10);
        ticker.slow = ticker.SetTimer(150);
        return 0;
    });
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(ticker.offThread);
    EXPECT_NE(ticker.fast, 0u);
    EXPECT_NE(ticker.fast, ticker.slow);
    EXPECT_EQ(std::count(ticker.ids.begin(), ticker.ids.end(), ticker.fast), 3);
    // A zero interval starts no timer, and 0 is the id that says so.
    EXPECT_EQ(ticker.SetTimer(0), 0u);
}

// Download threads show icons and move the focus: the callbacks must still
// run on the user-interface thread.
TEST(AppLoop, window_calls_from_other_threads_run_on_the_ui_thread)
{
    struct Probe : CascadeWindow {
        std::thread::id seen;
        // Ending the loop from the callback means the test finishes only if the call from the
        // worker arrives; otherwise the time limit of runApp ends it and seen stays empty.
        void OnMaterialize() override
        {
            seen = std::this_thread::get_id();
            CascadeApp::GetApp()->Terminate(0);
        }
    } probe;
    ScriptedApp app;
    std::thread::id uiThread;
    std::thread worker;
    runApp(app, [&] {
        // Stored before the worker starts, so that the two ids compared at the end are both set
        // once the worker has been joined.
        uiThread = std::this_thread::get_id();
        worker = std::thread([&] { probe.Materialize(1); });
        return 0;
    });
    worker.join();
    EXPECT_EQ(probe.seen, uiThread);
}

// A close request is no key: a focused window that takes every key (an open
// menu or dialog) cannot swallow it.
TEST(AppLoop, closing_the_window_ends_the_loop_whatever_has_the_focus)
{
    // Returning true claims every key, as an open menu would. Had the close request been turned
    // into a key, keys would be 1 and the loop would run on until the watchdog ended it with -99.
    struct Main : CascadeWindow {
        int keys = 0;
        bool OnKeyDown(unsigned long) override
        {
            ++keys;
            return true;
        }
    } main;
    ScriptedApp app;
    int code = runApp(app, [&] {
        main.Materialize(1);
        main.SetFocus(true);
        // The event is queued during start-up, so the loop finds it once it begins to read events.
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(main.keys, 0);
}

TEST(AppLoop, save_presented_frame_from_another_thread)
{
    TempDir dir;
    std::string shot = dir.file("frame.png");
    ScriptedApp app;
    std::atomic<bool> saved { false };
    std::thread worker;
    runApp(app, [&] {
        // The save runs on the worker while init returns and the loop goes on to present a frame.
        // Terminate follows the save, because without a running loop there is no frame to save.
        worker = std::thread([&] {
            saved = CascadeApp::SavePresentedFrame(shot.c_str());
            CascadeApp::GetApp()->Terminate(0);
        });
        return 0;
    });
    worker.join();
    EXPECT_TRUE(saved);
    CascadeFile file(shot.c_str());
    ASSERT_TRUE(file.Open("r"));
    CascadeBitmap frame(file, 0);
    // The picture has the size of the plane, which the test environment sets to 320x180.
    EXPECT_EQ(frame.GetDims(), CascadeDims(320, 180));
    EXPECT_FALSE(CascadeApp::SavePresentedFrame(shot.c_str())); // no loop, no frame
}

TEST(AppLoop, control_fifo_keys_and_snapshots)
{
    TempDir dir;
    std::string fifo = dir.file("control");
    std::string shot = dir.file("shot.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Set before the loop starts and removed after it ends, so that later tests run without a
    // control FIFO.
    setenv("VISTARO_CONTROL_FIFO", fifo.c_str(), 1);

    struct Main : CascadeWindow {
        std::vector<unsigned long> keys;
        bool OnKeyDown(unsigned long key) override
        {
            keys.push_back(key);
            if (key == kCascadeKeyExit) CascadeApp::GetApp()->Terminate(0);
            return true;
        }
    } main;
    ScriptedApp app;
    std::thread writer;
    int code = runApp(app, [&] {
        main.Materialize(1);
        // Opening a FIFO for writing blocks until somebody opens it for reading. Done in init
        // itself, it could hold up the very loop that has to read.
        writer = std::thread([&] {
            std::ofstream out(fifo);
            // The key is given in hexadecimal here and in decimal further down; both forms must be
            // understood. The bogus line must be skipped without losing the snapshot command
            // behind it.
            out << "key 0x10018\nbogus line\nsnapshot " << shot << "\n"
                << std::flush;
            // The snapshot appears whole, under its own name.
            for (int i = 0; i < 200 && access(shot.c_str(), F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // 65570 is 0x10022, the exit key, which ends the loop. It is sent only once the
            // snapshot exists or 200 waits of 10 ms have passed, about 2 seconds and so well
            // inside the 5 second limit of runApp.
            out << "key 65570\n"
                << std::flush;
        });
        return 0;
    });
    writer.join();
    unsetenv("VISTARO_CONTROL_FIFO");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(main.keys, (std::vector<unsigned long> { kCascadeKeyPlayPause, kCascadeKeyExit }));
    CascadeFile file(shot.c_str());
    ASSERT_TRUE(file.Open("r"));
    EXPECT_EQ(CascadeBitmap(file, 0).GetDims(), CascadeDims(320, 180));
}

// There is nothing to compare: the calls only have to return before a loop exists, during start-up
// and from a second thread.
TEST(AppLoop, screen_activity_is_safe_any_time)
{
    CascadeInput::NotifyScreenActivity(); // no loop
    ScriptedApp app;
    std::thread worker;
    runApp(app, [&] {
        CascadeInput::NotifyScreenActivity();
        worker = std::thread([] {
            CascadeInput::NotifyScreenActivity();
            CascadeApp::GetApp()->Terminate(0);
        });
        return 0;
    });
    worker.join();
}

} // namespace
