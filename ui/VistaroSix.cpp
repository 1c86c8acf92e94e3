#include "ui/VistaroSix.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>

#include "app/LastPicture.h"
#include "app/Navigation.h"
#include "app/RemoteControl.h"
#include "app/Scheduler.h"
#include "app/Startup.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/PairingInfo.h"
#include "core/ServiceEvents.h"
#include "display/Desktop.h"
#include "display/DesktopDisplayer.h"
#include "display/DesktopWindow.h"
#include "display/ShowNow.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "imaging/PackedYuv.h"
#include "ui/DisplayerFactory.h"
#include "ui/HelpDialog.h"
#include "ui/Layout.h"
#include "ui/LiveCells.h"
#include "ui/OptionsSpinner.h"
#include "ui/Pictures.h"
#include "ui/RemoteKeys.h"

// Constructed before main, together with its window, so the window's constructor reads the screen
// and loads the icons that early. The dialogs stay null until OnAppInit.
VistaroSixApp app;

namespace {

using ui_pictures::makeIcon;

constexpr unsigned long kPlane = 1;
// Ten seconds between timer ticks, which OnTimer turns into activity reports.
constexpr unsigned long kKeepAliveMs = 10000;

// The display step reaches the main window through this.
class MainWindowDisplay : public DesktopWindow {
public:
    void showImage() override { app.m_window.showImage(); }
    void showPicture(Image& picture) override { app.m_window.showImage(picture); }
    void hideHourglass() override { app.m_window.hideHourglass(); }
    void hideBackHourglass() override { app.m_window.hideBackHourglass(); }
    void showOnScreen(bool on) override { app.m_window.setShowOnScreen(on); }
    void showLive(int id, const LiveShow& show) override
    {
        ui_live::show(id, show, app.m_window.destRect(), giWidth, giHeight);
    }
    void hideLive(int id) override { ui_live::hide(id); }
    double refreshRate() override { return ui_live::refreshRate(); }
    double outputScale() override { return giWidth > 0 ? double(app.m_window.destRect().w) / giWidth : 1.0; }
};
// Its address also serves as identity: the window's destructor unregisters the display target only
// if it is still this one.
MainWindowDisplay gMainWindowDisplay;

// The format must hold exactly one conversion for an unsigned long, such as %lx; a line beyond 127
// characters is cut.
void logKey(const char* format, unsigned long value)
{
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    Log::write(line);
}

} // namespace

VistaroSixWindow::VistaroSixWindow()
    : m_colorFormat(-1)
    , m_waitBackground(nullptr)
    , m_nextIcon(nullptr)
    , m_backIcon(nullptr)
    , m_stopIcon(nullptr)
    , m_pauseBackground(nullptr)
    , m_pauseIcon(nullptr)
    , m_iconX(0)
    , m_iconY(0)
    , m_bytesPerPixel(0)
    , m_vram(nullptr)
    , m_stride(0)
    , m_timerId(0)
{
    CascadeRect screen = CascadeScreen::GetRect();
    giWidth = static_cast<int>(screen.w);
    giHeight = static_cast<int>(screen.h);

    // On a 1280 x 720 screen at the origin the corner is (1132, 601), so the 124 x 106 background
    // ends at 1256 and 707.
    CascadePoint corner = layout::iconCorner(screen);
    m_iconX = corner.x;
    m_iconY = corner.y;
    // Backgrounds sit on the corner itself and icons a little inside them. The next, back and stop
    // icons share the wait background; pause has its own smaller one.
    m_waitBackground = makeIcon("/usr/local/roku/graphics/photo/icon-bkg-wait-32.png",
                                CascadeRect(m_iconX, m_iconY, 124, 106));
    m_nextIcon = makeIcon("/usr/local/roku/graphics/photo/next-24.png",
                          CascadeRect(m_iconX + 10, m_iconY + 10, 65, 39));
    m_backIcon = makeIcon("/usr/local/roku/graphics/photo/back.png",
                          CascadeRect(m_iconX + 10, m_iconY + 10, 65, 39));
    m_pauseBackground = makeIcon("/usr/local/roku/graphics/photo/icon-bkg-32.png",
                                 CascadeRect(m_iconX, m_iconY, 97, 82));
    m_pauseIcon = makeIcon("/usr/local/roku/graphics/photo/pause-24.png",
                           CascadeRect(m_iconX + 25, m_iconY + 15, 38, 44));
    m_stopIcon = makeIcon("/usr/local/roku/graphics/photo/rotate-CCW.png",
                          CascadeRect(m_iconX + 18, m_iconY + 15, 38, 44));

    // Without a scale rectangle the output is taken to be the screen itself.
    CascadeRect scale = screen;
    unsigned long resolution = 0;
    // A missing or empty rectangle leaves the scale at 1. A 1280 x 720 screen with a reported 1920
    // x 1080 rectangle, both at the origin, gives a destination of 1920 x 1080.
    if (CascadeScreen::GetCurrentOutputResolution(resolution)) {
        CascadeRect reported;
        if (CascadeScreen::GetOutputResolutionScaleRect(resolution, reported) && !reported.IsEmpty())
            scale = reported;
    }
    SetRectAbsolute(screen);
    m_destRect = layout::videoDestination(screen, scale);
}

VistaroSixWindow::~VistaroSixWindow()
{
    // Done first, so that the display step no longer finds a target that is being taken apart.
    if (desktopWindow() == &gMainWindowDisplay) setDesktopWindow(nullptr);
    Log::write("Closing video scaler");
    if (m_scaler.IsOpen()) m_scaler.Close();
    Log::write("VistaroSix window destructor complete");
    for (CascadePictureWidget* icon : { m_waitBackground, m_nextIcon, m_backIcon, m_stopIcon,
                                        m_pauseBackground, m_pauseIcon })
        delete icon;
}

void VistaroSixWindow::OnPaint(CascadeBitmap& bitmap)
{
    // Transparent, so the video layer shows through.
    bitmap.FillRectangle(GetRectAbsolute(), CascadeColor(0, 0, 0, 0));
}

void VistaroSixWindow::OnMaterialize()
{
    CascadeWindow::OnMaterialize();
    // Started before the scaler is opened, so the ticks go on even when opening fails and this
    // method returns early.
    m_timerId = SetTimer(kKeepAliveMs);
    if (!m_scaler.Open(m_colorFormat)) {
        Log::write("m_scaler.Open failed!");
        return;
    }
    showImage(kPreparedPicture); // the previous run's picture, if any
}

// The common way out for the Exit key and a quit request. Vanish leads to OnVanish, which does the
// waiting and the ending, so nothing that must happen at the end belongs here.
void VistaroSixWindow::exitProgram(const char* logLine)
{
    showStop();
    Log::write(logLine);
    Vanish();
}

// The order matters: raise bExit, draw what is pending, join the scheduler, then terminate. Taking
// the started flag with exchange means that a thread is joined at most once, and not at all if it
// failed to start; joining the same thread twice is undefined.
void VistaroSixWindow::OnVanish()
{
    CascadeWindow::OnVanish();
    Log::write("OnVanish called");
    bExit = true;
    // The wait below blocks this thread's drawing: the stop icon goes on
    // screen first.
    CascadeApp::PresentNow();
    Log::write("Waiting for main thread to complete");
    // Blocks this thread until the scheduler has saved the settings.
    if (bThreadMainStarted.exchange(false)) pthread_join(threadMain, nullptr);
    Log::write("Terminating App");
    app.Terminate(0);
}

void VistaroSixWindow::OnTimer(unsigned long /*id*/)
{
    // While paused the ticks report no activity to the platform; the timer itself keeps running.
    if (bPaused) return;
    CascadeInput::NotifyScreenActivity();
    Log::write("NotifyScreenActivity called");
}

bool VistaroSixWindow::OnKeyDown(unsigned long key)
{
    switch (key) {
    case kKeyPlayPause:
        Log::write("Play/Pause button pressed.  Toggling pause state.");
        togglePause();
        break;
    case kKeyFastForward:
        Log::write("Fast Forward button pressed.  Advancing to next camera.");
        showHourglass();
        showNextCam();
        break;
    case kKeyRewind:
        Log::write("Rewind button pressed.  Going back one camera.");
        showBackHourglass();
        showLastCam();
        break;
    case kKeyMenu:
        Log::write("Menu button pressed.  Showing menu.");
        setPause(true);
        if (app.m_optionsSpinner) app.m_optionsSpinner->Materialize(kPlane);
        RedrawScreen();
        break;
    case kKeyInfo:
        Log::write("Info button pressed.  Showing help.");
        ShowUsage();
        // Someone at the TV: a pairing window opens, its code in the dialog.
        openPairingWindow();
        showHelp();
        break;
    case kKeyExit:
        exitProgram("Exit button pressed.  Vistaro is shutting down.");
        break;
    case kKeyIdleHeartbeat:
        Log::write("Received idle heartbeat.  Ignoring.");
        break;
    default:
        logKey("Unhandled key pressed.  key code=%lx", key);
        showHelp();
        break;
    }
    return true;
}

// Left and right jump ten cameras; other navigation keys are logged and consumed, with next left
// as it was.
bool VistaroSixWindow::OnNavKey(unsigned long key, CascadeWindow*& /*next*/)
{
    switch (key) {
    case kKeyWest:
        Log::write("West button pressed.  Going back ten cameras.");
        showBackHourglass();
        showLastCam(10);
        break;
    case kKeyEast:
        Log::write("East button pressed.  Going forward ten cameras.");
        showHourglass();
        showNextCam(10);
        break;
    default:
        logKey("Key pressed.  key code=%lx", key);
        break;
    }
    return true;
}

void VistaroSixWindow::showImage()
{
    showImage(kPreparedPicture);
}

namespace {

// A null message means that the cause has no line of its own, and the file name is logged alone.
void logShowError(const char* message, const char* fileName)
{
    if (message) Log::write(message);
    char line[600];
    std::snprintf(line, sizeof line, "Error showing image '%s'.\n", fileName ? fileName : "");
    Log::write(line);
}

} // namespace

unsigned char* VistaroSixWindow::beginFrame(unsigned long w, unsigned long h, const char* fileName)
{
    assert(m_colorFormat == VideoScaler::kColorFormatVYUY422);
    m_bytesPerPixel = 2;
    m_imageDims = CascadeDims(w, h);
    unsigned long pitch = 0;
    if (!m_scaler.SetSourceWindow(m_imageDims, pitch)) {
        logShowError("m_scaler.SetSourceWindow failed!\n", fileName);
        return nullptr;
    }
    m_stride = pitch * m_bytesPerPixel;
    // Kept aspect: the largest centred size, black bars round it. A grid
    // has the screen's shape and so fills it either way.
    if (!m_scaler.SetDestWindow(m_destRect, bKeepAspectRatio)) {
        logShowError("SetDestWindow failed!\n", fileName);
        return nullptr;
    }
    if (!m_scaler.SetCropWindow(m_destRect)) {
        logShowError(nullptr, fileName);
        return nullptr;
    }
    // A frame of the size on show (every grid, and every picture of the
    // screen's size) is written into the shown block, the screen holding
    // off meanwhile: no second frame beside it at the hand-over.
    m_rewrite = m_scaler.RewriteShown();
    if (m_rewrite) {
        m_vram = m_rewrite.bytes();
        return m_vram;
    }
    const unsigned long size = h * m_stride;
    m_vram = m_scaler.AllocateScalerVRAM(size);
    if (m_vram == nullptr) {
        logShowError("vid mem alloc failed!\n", fileName);
        return nullptr;
    }
    m_scaler.Hide();
    if (!m_scaler.SetSourceVRAM(m_vram)) {
        releaseFrame();
        logShowError("SetSourceVRAM failed!\n", fileName);
        return nullptr;
    }
    return m_vram;
}

void VistaroSixWindow::releaseFrame()
{
    if (m_rewrite) {
        // Written part-way: the block holds neither picture.
        m_scaler.Hide();
        m_rewrite.release();
    } else {
        m_scaler.FreeScalerVRAM(m_vram);
    }
    m_vram = nullptr;
}

void VistaroSixWindow::finishFrame(const char* fileName)
{
    if (m_rewrite) {
        m_rewrite.finished();
        m_vram = nullptr;
    } else {
        // The scaler keeps the block it was given until the next frame.
        releaseFrame();
    }
    if (!m_scaler.Show(VideoScaler::kBlendModeAdd)) {
        logShowError("m_scaler.Show(VideoScaler::kBlendModeAdd) failed!\n", fileName);
        return;
    }
    // Decided on the user-interface thread, which owns the windows' state:
    // keys stay with an open menu or help dialog.
    CascadeApp::PostToUiThread([this] {
        bool dialogOpen = (app.m_optionsSpinner && app.m_optionsSpinner->IsMaterialized()) || (app.m_helpDialog && app.m_helpDialog->IsMaterialized());
        if (!dialogOpen) SetFocus(true);
    });
}

// The decoder writes its rows without gaps into the scaler's memory, and they are then spread out
// in place to the stride, which saves a second buffer.
void VistaroSixWindow::showImage(const char* fileName)
{
    CascadeJpegFile jpeg; // closes itself on every path
    if (fileName == nullptr || !jpeg.Init(fileName, CascadeJpegFile::kColorSpaceVYUY422)) {
        logShowError("jpeg init failed\n", fileName);
        return;
    }
    const unsigned long w = jpeg.GetImageWidth();
    const unsigned long h = jpeg.GetImageHeight();
    unsigned char* vram = beginFrame(w, h, fileName);
    if (!vram) return;
    // With 4 pixels a row is 8 bytes. At a stride of 12 and three rows, row 2 moves from byte 16
    // to 24, then row 1 from 8 to 12; row 0 is already in place. Starting with row 1 would
    // overwrite the beginning of row 2.
    const unsigned long rowBytes = w * m_bytesPerPixel;
    if (!jpeg.GetBitmapData(vram, h * m_stride, CascadeRect(0, 0, w, h), 0, 0, 0)) {
        releaseFrame();
        logShowError("jpeg GetBitmapData failed\n", fileName);
        return;
    }
    // Packed rows out to the pitch, last row first: a row's target never
    // overlaps a row not yet moved (m_stride >= rowBytes), and memmove
    // copies an overlapping row as if from its last unit down.
    for (unsigned long r = h; r-- > 1;)
        std::memmove(vram + r * m_stride, vram + r * rowBytes, rowBytes);
    jpeg.Close();
    finishFrame(fileName);
}

// Shows a picture already in memory, without decoding the saved file again.
void VistaroSixWindow::showImage(Image& picture)
{
    const long w = picture.GetWidth(), h = picture.GetHeight();
    if (w <= 0 || h <= 0 || !picture.GetPlane(0)) {
        showImage(kPreparedPicture); // no pixels to take: the saved file has them
        return;
    }
    unsigned char* vram = beginFrame(static_cast<unsigned long>(w), static_cast<unsigned long>(h), kPreparedPicture);
    if (!vram) return;
    // The conversion is given the stride and places the rows itself, so no spreading follows as it
    // does for a file.
    if (!packPictureVYUY422(&picture, vram, m_stride)) {
        releaseFrame();
        logShowError("picture conversion failed\n", kPreparedPicture);
        return;
    }
    finishFrame(kPreparedPicture);
}

void VistaroSixWindow::togglePause()
{
    Log::write("Toggling pause state");
    bPaused = !bPaused;
    updatePauseDisplay();
}

// May be called again with the same value: the icon code ignores a repeat and the event goes out
// on a change only.
void VistaroSixWindow::setPause(bool paused)
{
    bPaused = paused;
    updatePauseDisplay();
}

void VistaroSixWindow::updatePauseDisplay()
{
    // Read once, so that the icon and the published event agree even if the flag changes
    // meanwhile.
    bool paused = bPaused;
    if (paused)
        showPause();
    else
        hidePause();
    // Told only on a change: the menu and the help dialog set it again.
    if (paused != m_pausePublished) {
        m_pausePublished = paused;
        publishServiceEvent("pause", paused ? "{\"paused\":true}" : "{\"paused\":false}");
    }
}

// Each status has its icon on a background; a background goes up before its
// icon and comes down after it.
void VistaroSixWindow::showStatus(Status visible)
{
    // Callers hold m_statusMutex. Stop is final: once it is up, later requests are dropped. Asking
    // for the status already on show does nothing.
    if (m_status == Status::Stop || visible == m_status) return;
    auto icon = [this](Status s) -> CascadePictureWidget* {
        switch (s) {
        case Status::Next:
            return m_nextIcon;
        case Status::Back:
            return m_backIcon;
        case Status::Pause:
            return m_pauseIcon;
        case Status::Stop:
            return m_stopIcon;
        default:
            return nullptr;
        }
    };
    auto background = [this](Status s) {
        // Next, back and stop share a background, so a change among them swaps the icon and leaves
        // the background standing; from pause to next both are replaced.
        return s == Status::None ? nullptr : s == Status::Pause ? m_pauseBackground
                                                                : m_waitBackground;
    };
    CascadePictureWidget* oldIcon = icon(m_status);
    CascadePictureWidget* oldBackground = background(m_status);
    CascadePictureWidget* newBackground = background(visible);
    if (oldIcon) oldIcon->Vanish();
    if (oldBackground && oldBackground != newBackground) oldBackground->Vanish();
    if (newBackground && newBackground != oldBackground) newBackground->Materialize(kPlane);
    if (CascadePictureWidget* newIcon = icon(visible)) newIcon->Materialize(kPlane);
    m_status = visible;
}

void VistaroSixWindow::showHourglass()
{
    // showStatus does not lock for itself, because a std::mutex must not be locked twice by one
    // thread.
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // Remembered apart from what is on show, so that a pause can cover the waiting icon and
    // hidePause can bring it back.
    m_waiting = Status::Next;
    showStatus(Status::Next);
}

void VistaroSixWindow::hideHourglass()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_waiting == Status::Next) m_waiting = Status::None;
    if (m_status == Status::Next) showStatus(pauseOrNone());
}

void VistaroSixWindow::showBackHourglass()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_waiting = Status::Back;
    showStatus(Status::Back);
}

void VistaroSixWindow::hideBackHourglass()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_waiting == Status::Back) m_waiting = Status::None;
    if (m_status == Status::Back) showStatus(pauseOrNone());
}

void VistaroSixWindow::showPause()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_pauseShown = true;
    if (!m_showOnScreen) showStatus(Status::Pause);
}

void VistaroSixWindow::setShowOnScreen(bool on)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_showOnScreen = on;
    if (on && m_status == Status::Pause) showStatus(m_waiting);
    if (!on && m_pauseShown && m_status == Status::None) showStatus(Status::Pause);
}

void VistaroSixWindow::hidePause()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_pauseShown = false;
    // If a waiting icon has replaced the pause icon it stays up, and only the flag changes.
    // Otherwise the remembered wait, or nothing, takes the place.
    if (m_status == Status::Pause) showStatus(m_waiting);
}

// Never hidden: the program is ending.
void VistaroSixWindow::showStop()
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    showStatus(Status::Stop);
}

void VistaroSixWindow::showHelp()
{
    setPause(true);
    if (app.m_helpDialog) app.m_helpDialog->Materialize(kPlane);
    RedrawScreen();
}

namespace {
void publishSettingsChange()
{
    // The event carries no values; it says only that some setting is different.
    publishServiceEvent("settings", "{}");
}
} // namespace

// Called by the menu and through the registered setters. The old value is compared before it is
// overwritten. bNext is raised even for an equal value, but the event is sent only for a new one.
void VistaroSixWindow::setDelay(int seconds)
{
    bool changed = giDelaySeconds != seconds;
    giDelaySeconds = seconds;
    bNext = true;
    if (changed) publishSettingsChange();
}
int VistaroSixWindow::getDelay() { return giDelaySeconds; }

// A change of the layout shows at once: the saved pictures are composed
// again rather than waiting for the next download.
void VistaroSixWindow::setGridWidth(int width)
{
    bool changed = giGridWidth != width;
    giGridWidth = width;
    bNext = true;
    if (changed) {
        // After the new width is stored, so that composing finds it. The event names the width,
        // not the number of cameras: a 3 x 3 grid sends {"grid":3}.
        recomposeDesktop();
        publishServiceEvent("grid", "{\"grid\":" + std::to_string(width) + "}");
    }
}
int VistaroSixWindow::getGridWidth() { return giGridWidth; }

// A new value composes the pictures again, as for the grid; setDelay and setChangeCameraEachUpdate
// do not need that.
void VistaroSixWindow::setShowCameraName(bool show)
{
    bool changed = bShowCameraName != show;
    bShowCameraName = show;
    bNext = true;
    if (changed) {
        recomposeDesktop();
        publishSettingsChange();
    }
}
bool VistaroSixWindow::getShowCameraName() { return bShowCameraName; }

void VistaroSixWindow::setShowCameraUrl(bool show)
{
    bool changed = bShowCameraURL != show;
    bShowCameraURL = show;
    bNext = true;
    if (changed) {
        recomposeDesktop();
        publishSettingsChange();
    }
}
bool VistaroSixWindow::getShowCameraUrl() { return bShowCameraURL; }

void VistaroSixWindow::setChangeCameraEachUpdate(bool change)
{
    bool changed = bChangeCameraEachUpdate != change;
    bChangeCameraEachUpdate = change;
    bNext = true;
    if (changed) publishSettingsChange();
}
bool VistaroSixWindow::getChangeCameraEachUpdate() { return bChangeCameraEachUpdate; }

VistaroSixApp::VistaroSixApp()
    : m_window()
    , m_optionsSpinner(nullptr)
    , m_helpDialog(nullptr)
{
    // The program registers destroyWindow as the fatal-signal clean-up
    // (program/main.cpp), once, before the handlers are installed.
}

VistaroSixApp::~VistaroSixApp()
{
    destroyWindow();
}

void VistaroSixApp::destroyWindow()
{
    // Reached from the fatal-signal clean-up and from the destructor above; exchange lets the
    // first caller through and turns later ones away.
    if (m_windowDestroyed.exchange(true)) return;
    m_window.~VistaroSixWindow();
}

bool VistaroSixApp::OnKeyPreview(unsigned long key, bool down)
{
    if (!down) {
        bool taken = key == m_keyEndedShow;
        if (taken) m_keyEndedShow = 0;
        return taken;
    }
    // Any key of the remote ends a show, and does nothing else.
    if (key == kKeyIdleHeartbeat || !endShow()) return false;
    logKey("Key %lx ended the show", key);
    m_keyEndedShow = key;
    return true;
}

void VistaroSixApp::OnQuitRequest()
{
    // A window that is gone or not on show has nothing to vanish, so the application is ended
    // directly. Otherwise the request takes the same path as the Exit key, and the scheduler is
    // joined.
    if (m_windowDestroyed || !m_window.IsMaterialized()) {
        Terminate(0);
        return;
    }
    m_window.exitProgram("Window closed.  Vistaro is shutting down.");
}

// Returns 0 on success, or the error number from pthread_create.
int VistaroSixApp::OnAppInit()
{
    Log::write("");
    Log::write("Materializing...");
    // The main window serves twice: as the parent that gets the focus back and as the owner of the
    // settings.
    m_optionsSpinner = new OptionsSpinner(&m_window, &m_window);
    m_optionsSpinner->Setup();
    m_helpDialog = new HelpDialog(&m_window, &m_window);
    // Must come before Materialize, whose OnMaterialize opens the scaler with this format; until
    // here it is -1, and beginFrame asserts the real one.
    m_window.m_colorFormat = VideoScaler::kColorFormatVYUY422;
    m_window.Materialize(kPlane);
    Log::write("Materialized");

    // The web service changes settings through the same setters as the menu.
    VistaroSixWindow* window = &m_window;
    registerViewerSetters({
        [window](int v) { window->setDelay(v); },
        [window](int v) { window->setGridWidth(v); },
        [window](bool v) { window->setShowCameraName(v); },
        [window](bool v) { window->setShowCameraUrl(v); },
        [window](bool v) { window->setChangeCameraEachUpdate(v); },
    });

    if (pSavedCams) pSavedCams->setSaveDownloadedImages(bSaveDownloadedImages);

    // The three mutexes are initialised statically with default attributes;
    // initialising them a second time would be undefined behaviour.
    Log::write("Init mutexes...");

    // The display target, the displayer and the font handler are set before the last picture is
    // shown again and before the thread below starts.
    setDesktopWindow(&gMainWindowDisplay);
    displayer = DisplayerFactory::getDisplayer();
    fontHandler = FontHandlerFactory::getFontHandler();

    reshowLastPicture();

    int rc = pthread_create(&threadMain, nullptr, mainThread, nullptr);
    // Set on success only, because OnVanish joins the thread when it finds this flag.
    if (rc == 0) bThreadMainStarted = true;
    return rc;
}
