// The application object: Run() runs the event loop on the calling thread,
// which becomes the user-interface thread, until Terminate(). One instance
// at a time; it may be constructed statically, before SDL exists.
#pragma once

#include <functional>

class CascadeApp {
public:
    CascadeApp();
    virtual ~CascadeApp();
    CascadeApp(const CascadeApp&) = delete;
    CascadeApp& operator=(const CascadeApp&) = delete;

    // Called once from inside Run(); a non-zero result is logged and the
    // loop runs all the same.
    virtual int OnAppInit();
    virtual void OnAppExit(); // after the loop ended, before Run returns
    virtual void OnActivate(); // the desktop window gained the input focus
    virtual void OnDeactivate(); // ... and lost it
    // Every key, down and up, before any window sees it; true takes it
    // from the windows (a window with the focus, an open menu or dialog).
    virtual bool OnKeyPreview(unsigned long key, bool down);
    // Keys that no window handled.
    virtual bool OnKeyDown(unsigned long key);
    virtual bool OnKeyDownInactive(unsigned long key);
    virtual bool OnKeyUp(unsigned long key);
    virtual bool OnKeyUpInactive(unsigned long key);
    virtual void OnMountMessage(unsigned long message);
    virtual void OnPowerMessage(unsigned long message);
    virtual void OnScreenMessage(unsigned long message);
    virtual void OnWormholeMessage(unsigned long message);
    virtual void OnWidgetParametersChanged();
    virtual void OnECPCommand(const char* command);
    virtual void OnSignal(int signal);
    // The window manager asks the window to close (its close button, the
    // session ending). Ends the loop with status 0 unless overridden.
    virtual void OnQuitRequest();

    // Returns the code given to Terminate, or 1 when the display cannot be
    // set up.
    int Run(int argc, char** argv);
    void Terminate(int code); // any thread
    bool IsRunning() const;

    static CascadeApp* GetApp();

    // For tests and tools, any thread:
    // delivers a remote-control code as if pressed (queued).
    static void InjectKey(unsigned long code);
    // Writes the presented frame (video under graphics plane, plane size) as
    // PNG, through a temporary name and a rename. Waits for the
    // user-interface thread when called elsewhere.
    static bool SavePresentedFrame(const char* path);
    // Runs task on the user-interface thread (at once when already on it or
    // when no loop runs).
    // Repaints the graphics plane if needed and presents a frame at once,
    // for a window about to block the user-interface thread. That thread only.
    static void PresentNow();
    static void PostToUiThread(std::function<void()> task);
    static bool IsUiThread();
};
