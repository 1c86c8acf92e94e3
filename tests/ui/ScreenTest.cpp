// The main window under the real application loop: a picture on the video
// layer, the pause icon, the options menu and the help dialog, driven by
// injected remote keys and checked on the presented frame.
#include "ui/VistaroSix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/Image.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HelpDialog.h"
#include "ui/OptionsSpinner.h"
#include "ui/RemoteKeys.h"

namespace fs = std::filesystem;

namespace {

constexpr long kW = 1000, kH = 562; // not a multiple of the scaler pitch
constexpr long kHorizon = 340;

// A small landscape: sky getting lighter towards the horizon, a sun, green
// hills below.
bool writeLandscape(const char* path)
{
    Bmp_Error_Code err = Bmp_Success;
    Image picture(kW, kH, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success) return false;
    Bitmap* red = picture.GetPlane(0);
    Bitmap* blue = picture.GetPlane(1);
    Bitmap* green = picture.GetPlane(2);
    for (long y = 0; y < kH; ++y)
        for (long x = 0; x < kW; ++x) {
            double t = static_cast<double>(y) / kHorizon;
            int r = 40 + static_cast<int>(120 * t), g = 90 + static_cast<int>(100 * t), b = 200 + static_cast<int>(40 * t);
            double hill = kHorizon + 18 * std::sin(x / 90.0);
            if (y > hill) {
                r = 40;
                g = 130 - static_cast<int>((y - hill) / 6);
                b = 50;
            }
            if (std::hypot(x - 760.0, y - 150.0) < 45) {
                r = 255;
                g = 220;
                b = 120;
            }
            red->SetPixel(x, y, static_cast<unsigned char>(r));
            green->SetPixel(x, y, static_cast<unsigned char>(g));
            blue->SetPixel(x, y, static_cast<unsigned char>(b));
        }
    picture.SetName(path);
    return picture.Save(Image_Format_JPEG, &err) == 0;
}

bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Window state belongs to the user-interface thread: ask there.
bool onUi(const std::function<bool()>& question)
{
    std::promise<bool> answer;
    std::future<bool> result = answer.get_future();
    CascadeApp::PostToUiThread([&] { answer.set_value(question()); });
    return result.get();
}

bool menuOpen()
{
    return onUi([] { return app.m_optionsSpinner->IsMaterialized(); });
}
bool helpOpen()
{
    return onUi([] { return app.m_helpDialog->IsMaterialized(); });
}

CascadeBitmap loadFrame(const char* path)
{
    CascadeFile file(path);
    file.Open("r");
    return CascadeBitmap(file, 2);
}

bool near(CascadeColor c, int r, int g, int b, int tolerance = 40)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

class ScreenTest : public UiTest { };

TEST_F(ScreenTest, picture_pause_menu_and_help_on_the_presented_frame)
{
    ASSERT_TRUE(writeLandscape("tmp-full.img"));
    fs::copy_file(fs::path(VISTARO_ASSETS_DIR) / "Vistaro.roku.png", "Vistaro.roku.png");
    bSetWallpaperAtStartup = false;
    SavedCamList saved;
    pSavedCams = &saved;

    std::thread remote([] {
        ASSERT_TRUE(waitUntil([] { return app.IsRunning() && bThreadMainStarted; }));
        // The previous run's picture fills the screen: rows at their pitch,
        // so the horizon is level from edge to edge.
        ASSERT_TRUE(CascadeApp::SavePresentedFrame("plain.png"));
        CascadeBitmap plain = loadFrame("plain.png");
        ASSERT_EQ(plain.GetDims(), CascadeDims(1280, 720));
        double sy = 720.0 / kH;
        for (long x : { 10L, 640L, 1270L }) {
            EXPECT_TRUE(near(plain.GetPixel(x, 20), 45, 95, 200)) << x; // sky
            EXPECT_TRUE(near(plain.GetPixel(x, static_cast<long>(540 * sy)), 40, 100, 50)) << x; // hills
        }
        EXPECT_TRUE(near(plain.GetPixel(static_cast<long>(760 * 1.28), static_cast<long>(150 * sy)), 255, 220, 120));

        CascadeApp::InjectKey(kKeyMenu);
        ASSERT_TRUE(waitUntil([] { return menuOpen() && bPaused; }));
        ASSERT_TRUE(CascadeApp::SavePresentedFrame("menu.png"));
        CascadeBitmap menu = loadFrame("menu.png");
        // Pause bars are white; the menu band tints the picture blue.
        EXPECT_TRUE(near(menu.GetPixel(1132 + 25 + 11, 601 + 15 + 20), 255, 255, 255, 30));
        CascadeColor band = menu.GetPixel(300, 600), under = plain.GetPixel(300, 600);
        EXPECT_GT(band.b, band.g);
        EXPECT_LT(band.g, under.g);

        CascadeApp::InjectKey(kKeyEast); // the choice, not ten cameras
        CascadeApp::InjectKey(kKeyExit); // closes the menu only
        ASSERT_TRUE(waitUntil([] { return !menuOpen() && !bPaused; }));
        EXPECT_EQ(giDelaySeconds, 30);
        EXPECT_FALSE(bExit);
        EXPECT_FALSE(bNext); // East stepped the menu, not the cameras

        CascadeApp::InjectKey(kKeyInfo);
        ASSERT_TRUE(waitUntil([] { return helpOpen() && bPaused; }));
        ASSERT_TRUE(CascadeApp::SavePresentedFrame("help.png"));
        CascadeBitmap help = loadFrame("help.png");
        EXPECT_TRUE(near(help.GetPixel(210 + 700, 130 + 300), 246, 247, 250, 12)); // the box
        int ink = 0; // black text on the third line
        for (long x = 220; x < 700; ++x)
            for (long y = 130 + 50 + 84; y < 130 + 50 + 84 + 30; ++y) {
                CascadeColor c = help.GetPixel(x, y);
                ink += c.r < 60 && c.g < 60 && c.b < 60;
            }
        EXPECT_GT(ink, 200);

        CascadeApp::InjectKey(kKeyPlayPause); // any key closes help
        ASSERT_TRUE(waitUntil([] { return !helpOpen() && !bPaused; }));

        // Fast Forward: the wait panel with the next arrows until the next
        // picture comes (the stand-in scheduler brings none).
        CascadeApp::InjectKey(kKeyFastForward);
        ASSERT_TRUE(waitUntil([] { return onUi([] { return app.m_window.nextIcon()->IsMaterialized(); }); }));
        ASSERT_TRUE(CascadeApp::SavePresentedFrame("next.png"));
        CascadeBitmap next = loadFrame("next.png");
        EXPECT_TRUE(near(next.GetPixel(1132 + 10 + 16, 601 + 10 + 19), 255, 255, 255, 30)); // first arrow
        EXPECT_TRUE(near(next.GetPixel(1132 + 100, 601 + 50), 16, 20, 28, 30)); // dark panel

        CascadeApp::InjectKey(kKeyExit);
    });

    char name[] = "vistaro";
    char* argv[] = { name, nullptr };
    int rc = app.Run(1, argv);
    remote.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(bExit);
    EXPECT_TRUE(logged("Terminating App"));
    EXPECT_TRUE(logged("Materialized"));

    if (const char* out = std::getenv("VISTARO_SCREENSHOT_DIR")) {
        fs::copy_file("menu.png", fs::path(out) / "screenshot-menu.png", fs::copy_options::overwrite_existing);
        fs::copy_file("help.png", fs::path(out) / "screenshot-help.png", fs::copy_options::overwrite_existing);
        fs::copy_file("next.png", fs::path(out) / "screenshot-next.png", fs::copy_options::overwrite_existing);
    }

    // The window goes once, whoever asks first.
    app.destroyWindow();
    app.destroyWindow();
    std::string log = logText();
    size_t first = log.find("VistaroSix window destructor complete");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("VistaroSix window destructor complete", first + 1), std::string::npos);
    EXPECT_TRUE(app.windowDestroyed());
    pSavedCams = nullptr;
}

} // namespace
