#include "ui/VistaroSix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <vector>

#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/Image.h"
#include "imaging/PackedYuv.h"
#include "platform/VideoLayer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HelpDialog.h"
#include "ui/OptionsSpinner.h"
#include "ui/RemoteKeys.h"
#include "ui/RokuSetButton.h"

namespace {

class MainWindowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        buildMenuAndHelp();
        // Camera 50 of 100 leaves room for steps of one and ten in both directions, so no test
        // here runs into the ends of the list.
        icCams = 100;
        iiCurrent = 50;
    }
    void TearDown() override
    {
        VistaroSixWindow& w = app.m_window;
        // The casts give the list a single element type, since the icons, the menu and the dialog
        // are of different classes. Every window a test may have shown is hidden before the base
        // class cleans up.
        for (CascadeWindow* win : { (CascadeWindow*)w.nextIcon(), (CascadeWindow*)w.backIcon(),
                                    (CascadeWindow*)w.pauseIcon(), (CascadeWindow*)w.pauseBackground(),
                                    (CascadeWindow*)w.waitBackground(), (CascadeWindow*)w.stopIcon(),
                                    (CascadeWindow*)app.m_optionsSpinner, (CascadeWindow*)app.m_helpDialog })
            win->Vanish();
        UiTest::TearDown();
    }
    VistaroSixWindow& win = app.m_window;
};

// All icons are placed from one corner, (1132, 601): the next and back icons 10 right and 10 down,
// the pause icon 25 and 15, the stop icon 18 and 15. Next and back share one rectangle, and both
// backgrounds start at the corner itself.
TEST_F(MainWindowTest, construction_takes_the_screen)
{
    EXPECT_EQ(giWidth, 1280);
    EXPECT_EQ(giHeight, 720);
    EXPECT_EQ(win.GetRectAbsolute(), CascadeRect(0, 0, 1280, 720));
    EXPECT_EQ(win.iconCorner().x, 1132);
    EXPECT_EQ(win.iconCorner().y, 601);
    EXPECT_EQ(win.waitBackground()->GetRectAbsolute(), CascadeRect(1132, 601, 124, 106));
    EXPECT_EQ(win.nextIcon()->GetRectAbsolute(), CascadeRect(1142, 611, 65, 39));
    EXPECT_EQ(win.backIcon()->GetRectAbsolute(), CascadeRect(1142, 611, 65, 39));
    EXPECT_EQ(win.pauseBackground()->GetRectAbsolute(), CascadeRect(1132, 601, 97, 82));
    EXPECT_EQ(win.pauseIcon()->GetRectAbsolute(), CascadeRect(1157, 616, 38, 44));
    EXPECT_EQ(win.stopIcon()->GetRectAbsolute(), CascadeRect(1150, 616, 38, 44));
    // Our pictures are drawn at the size of their rectangles.
    EXPECT_EQ(win.pauseIcon()->GetPicture().GetDims(), CascadeDims(38, 44));
    EXPECT_EQ(win.waitBackground()->GetPicture().GetDims(), CascadeDims(124, 106));
    CascadeRect scale;
    ASSERT_TRUE(CascadeScreen::GetOutputResolutionScaleRect(0, scale));
    EXPECT_EQ(win.destRect(), scale);
}

TEST_F(MainWindowTest, key_table)
{
    // The four flags are the state expected after the key. Menu and help pause the viewer as well,
    // so paused is true in their rows, and a key without a meaning of its own opens help.
    struct Case {
        unsigned long key;
        const char* line;
        bool paused, next, help, menu;
    } cases[] = {
        { kKeyPlayPause, "Play/Pause button pressed.  Toggling pause state.", true, false, false, false },
        { kKeyFastForward, "Fast Forward button pressed.  Advancing to next camera.", false, true, false, false },
        { kKeyRewind, "Rewind button pressed.  Going back one camera.", false, true, false, false },
        { kKeyMenu, "Menu button pressed.  Showing menu.", true, false, false, true },
        { kKeyInfo, "Info button pressed.  Showing help.", true, false, true, false },
        { kKeyIdleHeartbeat, "Received idle heartbeat.  Ignoring.", false, false, false, false },
        { kKeySelect, "Unhandled key pressed.  key code=1000b", true, false, true, false },
        { 0x10099, "Unhandled key pressed.  key code=10099", true, false, true, false },
    };
    for (const Case& c : cases) {
        // Each row starts from a running viewer with nothing open, otherwise the menu or the pause
        // left by the row before would be taken for its own result.
        win.setPause(false);
        bNext = false;
        app.m_helpDialog->Vanish();
        app.m_optionsSpinner->Vanish();
        EXPECT_TRUE(win.OnKeyDown(c.key));
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_EQ(bPaused, c.paused) << c.line;
        EXPECT_EQ(bNext, c.next) << c.line;
        EXPECT_EQ(app.m_helpDialog->IsMaterialized(), c.help) << c.line;
        EXPECT_EQ(app.m_optionsSpinner->IsMaterialized(), c.menu) << c.line;
        // The pause icon and its background have to agree with bPaused after every key, not only
        // after Play/Pause.
        EXPECT_EQ(win.pauseIcon()->IsMaterialized(), c.paused) << c.line;
        EXPECT_EQ(win.pauseBackground()->IsMaterialized(), c.paused) << c.line;
    }
}

TEST_F(MainWindowTest, play_pause_toggles_and_the_icons_follow)
{
    win.OnKeyDown(kKeyPlayPause);
    EXPECT_TRUE(bPaused);
    EXPECT_TRUE(win.pauseIcon()->IsMaterialized());
    win.OnKeyDown(kKeyPlayPause);
    EXPECT_FALSE(bPaused);
    EXPECT_FALSE(win.pauseIcon()->IsMaterialized());
    EXPECT_FALSE(win.pauseBackground()->IsMaterialized());
    EXPECT_TRUE(logged("Toggling pause state"));
}

TEST_F(MainWindowTest, stepping_keys_show_their_hourglass_and_move)
{
    // Each expected index is one below 50 plus the step: 50 + 1 - 1 = 50, 50 - 1 - 1 = 48, 50 + 10
    // - 1 = 59 and 50 - 10 - 1 = 39. The nav column picks the handler, since the ten-camera steps
    // arrive as direction keys.
    struct Case {
        unsigned long key;
        bool nav;
        const char* line;
        bool nextIcon;
        int index;
    } cases[] = {
        { kKeyFastForward, false, "Fast Forward button pressed.  Advancing to next camera.", true, 50 },
        { kKeyRewind, false, "Rewind button pressed.  Going back one camera.", false, 48 },
        { kKeyEast, true, "East button pressed.  Going forward ten cameras.", true, 59 },
        { kKeyWest, true, "West button pressed.  Going back ten cameras.", false, 39 },
    };
    for (const Case& c : cases) {
        iiCurrent = 50;
        bNext = false;
        // Both hourglasses are hidden, because the row before may have shown the other one and the
        // check that just one is up would fail.
        win.hideHourglass();
        win.hideBackHourglass();
        CascadeWindow* next = nullptr;
        EXPECT_TRUE(c.nav ? win.OnNavKey(c.key, next) : win.OnKeyDown(c.key));
        EXPECT_TRUE(logged(c.line)) << c.line;
        EXPECT_TRUE(bNext) << c.line;
        EXPECT_EQ(iiCurrent, c.index) << c.line;
        EXPECT_TRUE(win.waitBackground()->IsMaterialized()) << c.line;
        EXPECT_EQ(win.nextIcon()->IsMaterialized(), c.nextIcon) << c.line;
        EXPECT_EQ(win.backIcon()->IsMaterialized(), !c.nextIcon) << c.line;
    }
    // The background is shared by both hourglasses, so it has to be gone once both are hidden.
    win.hideHourglass();
    win.hideBackHourglass();
    EXPECT_FALSE(win.waitBackground()->IsMaterialized());
}

TEST_F(MainWindowTest, rewind_without_advancing_shows_the_icon_but_stays)
{
    // With this switched off, Rewind must neither move the index, which otherwise goes to 48, nor
    // end the wait.
    bChangeCameraEachUpdate = false;
    win.OnKeyDown(kKeyRewind);
    EXPECT_TRUE(win.backIcon()->IsMaterialized());
    EXPECT_EQ(iiCurrent, 50);
    EXPECT_FALSE(bNext);
}

// Direction keys take another path than OnKeyDown(): an unknown one is reported as handled and
// logged, but help stays closed. The log gives the codes in hexadecimal.
TEST_F(MainWindowTest, other_direction_keys_only_log)
{
    CascadeWindow* next = nullptr;
    EXPECT_TRUE(win.OnNavKey(kKeyNextOption, next));
    EXPECT_TRUE(win.OnNavKey(kKeyPreviousOption, next));
    EXPECT_TRUE(logged("Key pressed.  key code=1000c"));
    EXPECT_TRUE(logged("Key pressed.  key code=1000d"));
    EXPECT_FALSE(bNext);
    EXPECT_FALSE(app.m_helpDialog->IsMaterialized());
}

TEST_F(MainWindowTest, keep_alive_timer_is_quiet_while_paused)
{
    // The paused case has to come first. The log keeps its lines, so a call made while running
    // would leave the very text that must be absent here.
    bPaused = true;
    win.OnTimer(1);
    EXPECT_FALSE(logged("NotifyScreenActivity called"));
    bPaused = false;
    win.OnTimer(1);
    EXPECT_TRUE(logged("NotifyScreenActivity called"));
}

TEST_F(MainWindowTest, every_setter_ends_the_wait)
{
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table. Apart from the delay row, each check reads both the getter and the global, which must
    // not drift apart.
    struct Case {
        const char* name;
        void (*set)(VistaroSixWindow&);
        bool (*check)(VistaroSixWindow&);
    } cases[] = {
        { "delay", [](VistaroSixWindow& w) { w.setDelay(30); }, [](VistaroSixWindow& w) { return w.getDelay() == 30; } },
        { "grid", [](VistaroSixWindow& w) { w.setGridWidth(3); }, [](VistaroSixWindow& w) { return w.getGridWidth() == 3 && giGridWidth == 3; } },
        { "name", [](VistaroSixWindow& w) { w.setShowCameraName(false); }, [](VistaroSixWindow& w) { return !w.getShowCameraName() && !bShowCameraName; } },
        { "url", [](VistaroSixWindow& w) { w.setShowCameraUrl(true); }, [](VistaroSixWindow& w) { return w.getShowCameraUrl() && bShowCameraURL; } },
        { "change", [](VistaroSixWindow& w) { w.setChangeCameraEachUpdate(false); }, [](VistaroSixWindow& w) { return !w.getChangeCameraEachUpdate() && !bChangeCameraEachUpdate; } },
    };
    for (const Case& c : cases) {
        // Cleared for every row, so a true value afterwards can only come from this setter.
        bNext = false;
        c.set(win);
        EXPECT_TRUE(c.check(win)) << c.name;
        EXPECT_TRUE(bNext) << c.name; // also when the value was already set
    }
}

TEST_F(MainWindowTest, show_image_failures_are_logged_with_the_file)
{
    // Closed on purpose: the last part needs a picture that decodes well and fails only when it is
    // handed to the scaler. The three parts thus stop at a missing file, at content that is no
    // JPEG, and at the scaler.
    win.scaler().Close();
    win.showImage("missing.jpg");
    EXPECT_TRUE(logged("jpeg init failed\n"));
    EXPECT_TRUE(logged("Error showing image 'missing.jpg'.\n"));

    std::FILE* f = std::fopen("not-a-picture.jpg", "w");
    std::fputs("GIF89a, not a JPEG at all", f);
    std::fclose(f);
    win.showImage("not-a-picture.jpg");
    EXPECT_TRUE(logged("Error showing image 'not-a-picture.jpg'.\n"));

    ASSERT_TRUE(writeJpeg("good.jpg", 37, 5, 200, 30, 30));
    win.showImage("good.jpg"); // the scaler is not open
    EXPECT_TRUE(logged("m_scaler.SetSourceWindow failed!\n"));
    EXPECT_TRUE(logged("Error showing image 'good.jpg'.\n"));
}

TEST_F(MainWindowTest, show_image_fills_the_scaler_at_its_pitch)
{
    // This is the file showImage() reads when it is called without a name.
    ASSERT_TRUE(writeJpeg("tmp-full.img", 37, 5, 200, 30, 30));
    ASSERT_TRUE(win.scaler().Open(VideoScaler::kColorFormatVYUY422));
    // The focus is moved away first, so that finding it on the window afterwards proves
    // showImage() took it back.
    app.m_optionsSpinner->SetFocus(true);
    win.showImage();
    EXPECT_EQ(logText().find("Error showing image"), std::string::npos) << logText();
    EXPECT_EQ(win.imageDims(), CascadeDims(37, 5));
    // 37 rounded up to a multiple of 32 is 64, and each pixel takes two bytes, so a row is 128
    // bytes long.
    EXPECT_EQ(win.stride(), 64u * 2); // 37 pixels padded to the scaler's 32
    EXPECT_TRUE(win.HasFocus());

    // A picture arriving while the help dialog is open leaves it the keys.
    win.showHelp();
    // An assertion, because the check after the next picture says nothing unless the button had
    // the focus before it.
    ASSERT_TRUE(app.m_helpDialog->okButton()->HasFocus());
    win.showImage();
    EXPECT_TRUE(app.m_helpDialog->okButton()->HasFocus());
    win.scaler().Close();
}

TEST_F(MainWindowTest, show_picture_converts_the_pixels_once_into_the_scaler)
{
    // A 37 x 5 picture, each pixel its own colour; no file is read.
    Bmp_Error_Code err = Bmp_Success;
    Image picture(37, 5, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    ASSERT_EQ(err, Bmp_Success);
    // The largest values are 36 * 7 = 252, 4 * 50 = 200 and 255 - 0 = 255, so nothing wraps in a
    // byte. Each plane follows its own pattern, so swapped planes or axes would show.
    for (long x = 0; x < 37; ++x)
        for (long y = 0; y < 5; ++y) {
            picture.GetPlane(0)->SetPixel(x, y, static_cast<unsigned char>(x * 7));
            picture.GetPlane(1)->SetPixel(x, y, static_cast<unsigned char>(y * 50));
            picture.GetPlane(2)->SetPixel(x, y, static_cast<unsigned char>(255 - x * 3));
        }
    ASSERT_TRUE(win.scaler().Open(VideoScaler::kColorFormatVYUY422));
    win.showImage(picture);
    EXPECT_EQ(logText().find("Error showing image"), std::string::npos) << logText();
    EXPECT_EQ(win.imageDims(), CascadeDims(37, 5));
    ASSERT_EQ(win.stride(), 64u * 2);

    // The frame is taken from the video layer, at the far end of the path, and not from the
    // window.
    std::uint64_t generation = 0;
    video_layer::Frame frame = video_layer::current(generation);
    ASSERT_TRUE(frame.block);
    EXPECT_EQ(frame.source, CascadeDims(37, 5));
    // Five rows of 128 bytes, 640 in all, packed straight from the same image at the same stride.
    // A second conversion on the way to the scaler would make the two differ.
    std::vector<unsigned char> expected(5 * win.stride());
    ASSERT_TRUE(packPictureVYUY422(&picture, expected.data(), win.stride()));
    // Only the 37 * 2 = 74 picture bytes of each row are compared; the other 54 are padding, whose
    // content is not part of the picture.
    for (unsigned long y = 0; y < 5; ++y)
        EXPECT_EQ(0, std::memcmp(frame.block->bytes.get() + y * win.stride(), &expected[y * win.stride()], 37 * 2))
            << "row " << y;
    win.scaler().Close();
}

// The next picture of the size on show is written into the shown frame (no
// second frame beside it); a picture of another size gets a frame of its own.
TEST_F(MainWindowTest, a_picture_of_the_size_on_show_is_written_into_its_frame)
{
    auto pictureOf = [](long w, long h, int seed) {
        Bmp_Error_Code err = Bmp_Success;
        auto picture = std::make_unique<Image>(w, h, static_cast<unsigned char>(seed), 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        picture->GetPlane(1)->SetPixel(1, 1, static_cast<unsigned char>(seed * 3));
        return picture;
    };
    auto shown = [](std::uint64_t& generation) { return video_layer::current(generation); };
    ASSERT_TRUE(win.scaler().Open(VideoScaler::kColorFormatVYUY422));
    struct Step {
        long w, h;
        bool sameBlock; // as the step before
    };
    const Step steps[] = { { 37, 5, false }, { 37, 5, true }, { 37, 5, true }, { 40, 6, false }, { 40, 6, true } };
    const ScalerBlock* before = nullptr;
    std::uint64_t lastGeneration = 0;
    int seed = 10;
    for (const Step& step : steps) {
        auto picture = pictureOf(step.w, step.h, seed += 20);
        win.showImage(*picture);
        std::uint64_t generation = 0;
        video_layer::Frame frame = shown(generation);
        ASSERT_TRUE(frame.block);
        EXPECT_NE(generation, lastGeneration) << "shown again";
        EXPECT_EQ(frame.block.get() == before, step.sameBlock) << step.w << "x" << step.h;
        EXPECT_EQ(frame.source, CascadeDims(step.w, step.h));
        EXPECT_TRUE(frame.block->whole);
        std::vector<unsigned char> expected(step.h * win.stride());
        ASSERT_TRUE(packPictureVYUY422(picture.get(), expected.data(), win.stride()));
        for (long y = 0; y < step.h; ++y)
            EXPECT_EQ(0, std::memcmp(frame.block->bytes.get() + y * win.stride(), &expected[y * win.stride()], step.w * 2))
                << "row " << y;
        before = frame.block.get();
        lastGeneration = generation;
    }
    win.scaler().Close();
}

TEST_F(MainWindowTest, materialize_arms_the_timer_and_shows_the_last_picture)
{
    // No picture from a previous run here.
    win.Materialize(1);
    // A missing picture costs only the log lines below; the scaler is open and ready for the next
    // one.
    EXPECT_TRUE(win.scaler().IsOpen());
    EXPECT_TRUE(logged("jpeg init failed\n"));
    EXPECT_TRUE(logged("Error showing image 'tmp-full.img'.\n"));
}

// Stands in for the scheduler: ends when it sees bExit.
std::atomic<bool> gSchedulerEnded { false };
void* fakeScheduler(void*)
{
    while (!bExit)
        usleep(1000);
    // The extra 20 ms make a missing wait visible: a window that did not wait for the thread would
    // be back before the flag below is set.
    usleep(20 * 1000);
    gSchedulerEnded = true;
    return nullptr;
}

TEST_F(MainWindowTest, exit_shows_stop_then_waits_for_the_scheduler)
{
    // The window is shown first, so that leaving has something to take down and the "OnVanish
    // called" line can appear.
    win.Materialize(1);
    ASSERT_EQ(pthread_create(&threadMain, nullptr, fakeScheduler, nullptr), 0);
    // The thread handle and this flag are the globals that tell the exit path there is a thread to
    // wait for.
    bThreadMainStarted = true;
    EXPECT_TRUE(win.OnKeyDown(kKeyExit));
    // The thread sets this as its last act, so it can be relied on here only if OnKeyDown()
    // waited.
    EXPECT_TRUE(gSchedulerEnded);
    EXPECT_TRUE(bExit);
    EXPECT_FALSE(bThreadMainStarted);
    EXPECT_TRUE(win.stopIcon()->IsMaterialized());
    EXPECT_TRUE(win.waitBackground()->IsMaterialized());
    std::string log = logText();
    const char* order[] = { "Exit button pressed.  Vistaro is shutting down.", "OnVanish called",
                            "Waiting for main thread to complete", "Terminating App" };
    // Each search begins where the line before was found, so the lines must appear in this order,
    // not merely be present.
    size_t at = 0;
    for (const char* line : order) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }

    // Without a scheduler thread there is nothing to wait for.
    Log::resetForTesting();
    Log::setDestination((dir / "vx.log").c_str());
    // The first exit left this true. The thread flag is already false, so the second exit does not
    // wait for a thread that has ended.
    bExit = false;
    win.Materialize(1);
    win.OnKeyDown(kKeyExit);
    EXPECT_TRUE(logged("Terminating App"));
}

} // namespace
