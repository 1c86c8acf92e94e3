// The application object and its one full-screen main window.
//
// The window shows the prepared picture "tmp-full.img" through the video
// scaler under its own transparent graphics plane, keeps the status icons
// (wait with next or back, pause, stop), turns remote keys into viewer
// actions and keeps the screen saver away while the slideshow runs.
//
// Threads: every callback, the key handlers and the settings accessors run
// on the user-interface thread. showImage() runs on download threads under
// mutexDesktop (one at a time); the icon methods may run on either.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Cascade.h"

class Image;
class OptionsSpinner;
class HelpDialog;

class VistaroSixWindow : public CascadeWindow, public CascadeTimer {
public:
    VistaroSixWindow();
    ~VistaroSixWindow() override;

    void OnPaint(CascadeBitmap& bitmap) override;
    void OnMaterialize() override;
    void OnVanish() override;
    bool OnKeyDown(unsigned long key) override;
    bool OnNavKey(unsigned long key, CascadeWindow*& next) override;
    void OnTimer(unsigned long id) override;

    // Shows "tmp-full.img".
    virtual void showImage();
    // Decodes a JPEG file straight into scaler memory and shows it; failures
    // are logged and leave the previous picture (or a hidden scaler).
    virtual void showImage(const char* fileName);
    // Shows the prepared picture from its pixels, converted once into scaler
    // memory; the caller keeps the picture. Without usable planes the
    // prepared file is shown instead.
    virtual void showImage(Image& picture);
    virtual void togglePause();
    virtual void showHourglass();
    virtual void showBackHourglass();
    virtual void showPause();
    virtual void hidePause();
    virtual void showStop();
    // A show has the screen: the pause icon (of the rotation) is hidden
    // meanwhile and comes back when the show gives the screen back.
    void setShowOnScreen(bool on);
    void hideHourglass();
    void hideBackHourglass();
    void showHelp();
    // The Exit key's shutdown: the stop icon, on screen at once, then the
    // window vanishes and the program ends once the scheduler has stopped.
    void exitProgram(const char* logLine);
    void setPause(bool paused);
    void updatePauseDisplay();

    // Settings for the options menu; every setter also ends the current
    // display wait.
    void setDelay(int seconds);
    int getDelay();
    void setGridWidth(int width);
    int getGridWidth();
    void setShowCameraName(bool show);
    bool getShowCameraName();
    void setShowCameraUrl(bool show);
    bool getShowCameraUrl();
    void setChangeCameraEachUpdate(bool change);
    bool getChangeCameraEachUpdate();

    int m_colorFormat;
    bool m_pausePublished = false;

    // Read-only views for tests and tools.
    CascadePoint iconCorner() const { return CascadePoint(m_iconX, m_iconY); }
    const CascadeRect& destRect() const { return m_destRect; }
    const CascadeDims& imageDims() const { return m_imageDims; }
    unsigned long stride() const { return m_stride; }
    VideoScaler& scaler() { return m_scaler; }
    CascadePictureWidget* waitBackground() const { return m_waitBackground; }
    CascadePictureWidget* nextIcon() const { return m_nextIcon; }
    CascadePictureWidget* backIcon() const { return m_backIcon; }
    CascadePictureWidget* stopIcon() const { return m_stopIcon; }
    CascadePictureWidget* pauseBackground() const { return m_pauseBackground; }
    CascadePictureWidget* pauseIcon() const { return m_pauseIcon; }

private:
    // The scaler set up for a w x h frame and a block to fill, rows m_stride
    // apart; null (logged for fileName) when that fails.
    unsigned char* beginFrame(unsigned long w, unsigned long h, const char* fileName);
    // Shows the filled block.
    void finishFrame(const char* fileName);
    // Gives up the block of a frame that failed; a shown block written
    // part-way is hidden.
    void releaseFrame();

    CascadePictureWidget* m_waitBackground;
    CascadePictureWidget* m_nextIcon;
    CascadePictureWidget* m_backIcon;
    CascadePictureWidget* m_stopIcon;
    CascadePictureWidget* m_pauseBackground;
    CascadePictureWidget* m_pauseIcon;
    long m_iconX;
    long m_iconY;
    VideoScaler m_scaler;
    int m_bytesPerPixel;
    CascadeRect m_destRect;
    unsigned char* m_vram; // only inside showImage
    ScalerRewrite m_rewrite; // only inside showImage, when m_vram is the shown block
    unsigned long m_stride;
    std::uint32_t m_timerId;
    CascadeDims m_imageDims;

    // One status icon at a time, the newest: a wait (next or back) and the
    // pause replace each other, and the one underneath comes back when the
    // newer one goes; stop replaces both for good.
    enum class Status { None,
                        Next,
                        Back,
                        Pause,
                        Stop };
    void showStatus(Status visible);
    std::mutex m_statusMutex;
    Status m_status = Status::None; // on screen
    Status m_waiting = Status::None; // Next, Back or None
    bool m_pauseShown = false; // paused: the icon when no show is on
    bool m_showOnScreen = false;
    Status pauseOrNone() const { return m_pauseShown && !m_showOnScreen ? Status::Pause : Status::None; }
};

class VistaroSixApp : public CascadeApp {
public:
    VistaroSixApp();
    ~VistaroSixApp() override;

    int OnAppInit() override;
    // A show on screen: the first key ends it and does nothing else,
    // whichever window has the keys (an open menu or dialog stays open).
    bool OnKeyPreview(unsigned long key, bool down) override;
    // A close request from the window manager ends the program whatever is
    // open; it is not the Exit key, which an open menu or dialog takes.
    void OnQuitRequest() override;

    // Destroys the main window, at most once per process: the fatal-signal
    // handler calls it before exit, and static destruction then skips it.
    void destroyWindow();
    bool windowDestroyed() const { return m_windowDestroyed.load(); }

    // Held by value; a union member so that its destruction can be run
    // early, and only once.
    union {
        VistaroSixWindow m_window;
    };
    OptionsSpinner* m_optionsSpinner;
    HelpDialog* m_helpDialog;

private:
    std::atomic<bool> m_windowDestroyed { false };
    unsigned long m_keyEndedShow = 0; // its release is taken too; 0: none
};

extern VistaroSixApp app;
