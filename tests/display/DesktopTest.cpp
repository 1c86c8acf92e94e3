#include "display/Desktop.h"

#include "DisplayFixture.h"
#include "core/LockGuard.h"
#include "display/PictureTurn.h"
#include "display/ShowNow.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DisplayTest, grid_of_two_places_newest_first_left_to_right)
{
    bShowCameraName = false;
    const unsigned char values[] = { 40, 90, 140, 190 };
    // Appended oldest first, so entry 0 (the newest) has value 40.
    for (int k = 3; k >= 0; --k) {
        std::string f = writeJpeg("cam" + std::to_string(k) + ".jpg", 512, 384, values[k]);
        pSavedCams->appendEntry("cam", f.c_str(), "http://127.0.0.1/x");
    }
    SavedCamList copy(pSavedCams);
    Bmp_Error_Code err = Bmp_Success;
    std::unique_ptr<Image> grid(pimgTileImages(&copy, 2, 1024, 768, &err));
    ASSERT_TRUE(grid);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(grid->GetWidth(), 1024);
    EXPECT_EQ(grid->GetHeight(), 768);
    struct {
        long x, y;
        int value;
    } cells[] = { { 256, 192, 40 }, { 768, 192, 90 }, { 256, 576, 140 }, { 768, 576, 190 } };
    for (auto c : cells)
        EXPECT_NEAR(redAt(*grid, c.x, c.y), c.value, 3) << c.x << "," << c.y;
}

TEST_F(DisplayTest, grid_of_three_leaves_remainder_and_missing_cells_black)
{
    bShowCameraName = false;
    bKeepAspectRatio = false;
    std::string f = writeJpeg("only.jpg", 640, 480, 200);
    pSavedCams->appendEntry("cam", f.c_str(), "u");
    pSavedCams->appendEntry("broken", "no-such-file.jpg", "u"); // newest, fails to load
    SavedCamList copy(pSavedCams);
    Bmp_Error_Code err = Bmp_Success;
    std::unique_ptr<Image> grid(pimgTileImages(&copy, 3, 1024, 768, &err));
    ASSERT_TRUE(grid);
    EXPECT_EQ(err, Bmp_Success) << "failed tiles never fail the grid";
    EXPECT_EQ(redAt(*grid, 100, 100), 0); // cell 0: broken file, black
    EXPECT_NEAR(redAt(*grid, 341 + 170, 128), 200, 3); // cell 1 at (341, 0), 341 x 256
    EXPECT_NEAR(redAt(*grid, 341, 0), 200, 3);
    EXPECT_EQ(redAt(*grid, 340, 0), 0);
    EXPECT_EQ(redAt(*grid, 682, 0), 0); // cell 2: no entry
    EXPECT_EQ(redAt(*grid, 1023, 700), 0); // remainder column
}

TEST_F(DisplayTest, tile_keeping_aspect_ratio_leaves_rest_of_cell_black)
{
    bShowCameraName = false;
    std::string f = writeJpeg("wide.jpg", 1280, 360, 180); // 512 x 144 in a 512 x 384 cell
    pSavedCams->appendEntry("cam", f.c_str(), "u");
    SavedCamList copy(pSavedCams);
    Bmp_Error_Code err = Bmp_Success;
    std::unique_ptr<Image> grid(pimgTileImages(&copy, 2, 1024, 768, &err));
    ASSERT_TRUE(grid);
    EXPECT_NEAR(redAt(*grid, 256, 50), 180, 3);
    EXPECT_EQ(redAt(*grid, 256, 300), 0);
}

TEST_F(DisplayTest, invalid_grid_width_never_divides)
{
    SavedCamList copy(pSavedCams);
    Bmp_Error_Code err = Bmp_Success;
    EXPECT_EQ(pimgTileImages(&copy, 0, 1024, 768, &err), nullptr);
    EXPECT_NE(err, Bmp_Success);

    // A stored width out of range still shows a grid.
    giGridWidth = 9;
    std::string f = writeJpeg("a.jpg", 64, 48, 100);
    pSavedCams->appendEntry("cam", f.c_str(), "u");
    refreshDesktop();
    EXPECT_EQ(window.shown, 1);
}

TEST_F(DisplayTest, single_picture_is_written_shown_and_icons_hidden)
{
    std::string f = writeJpeg("tmp.0001.img", 320, 240, 120);
    pSavedCams->appendEntry("Harbour", f.c_str(), "http://127.0.0.1/h.jpg");
    refreshDesktop();
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(window.hidden, 1);
    EXPECT_EQ(window.backHidden, 1);
    Bmp_Error_Code err = Bmp_Success;
    Image shown("tmp-full.img", &err);
    ASSERT_EQ(err, Bmp_Success);
    EXPECT_EQ(shown.GetWidth(), 320) << "no stretch by default";
    EXPECT_EQ(window.pictures, 1) << "the screen takes the pixels, not the file";
    EXPECT_EQ(window.pictureWidth, 320) << "the same picture as the file, written first";
    EXPECT_TRUE(fs::exists(f)) << "downloads are kept outside limited storage mode";
}

TEST_F(DisplayTest, stretch_follows_screen_and_aspect_setting)
{
    struct Case {
        bool keep;
        long w, h, outW, outH;
    } cases[] = {
        { true, 320, 240, 1024, 768 },
        { true, 640, 240, 1024, 383 }, // height in single precision, truncated
        { false, 640, 240, 1024, 768 },
    };
    bStretchToDesktop = true;
    for (auto c : cases) {
        bKeepAspectRatio = c.keep;
        std::string f = writeJpeg("s.jpg", c.w, c.h, 90);
        showFileOnDesktop("cam", "u", f.c_str());
        Bmp_Error_Code err = Bmp_Success;
        Image shown("tmp-full.img", &err);
        ASSERT_EQ(err, Bmp_Success);
        EXPECT_EQ(shown.GetWidth(), c.outW);
        EXPECT_EQ(shown.GetHeight(), c.outH);
    }
}

TEST_F(DisplayTest, undecodable_file_shows_nothing_and_limited_storage_deletes_it)
{
    {
        std::FILE* f = std::fopen("tmp.0002.img", "wb");
        std::fputs("<html>not an image</html>", f);
        std::fclose(f);
    }
    bLimitedStorageMode = true;
    showFileOnDesktop("cam", "u", "tmp.0002.img");
    EXPECT_EQ(window.shown, 0);
    EXPECT_FALSE(fs::exists("tmp.0002.img"));
    EXPECT_FALSE(fs::exists("tmp-full.img"));

    std::string f = writeJpeg("tmp.0003.img", 64, 48, 10);
    showFileOnDesktop("cam", "u", f.c_str());
    EXPECT_EQ(window.shown, 1);
    EXPECT_FALSE(fs::exists(f));
}

// The prepared picture is read by others (the next start, the external
// displayer): one who has the earlier picture open goes on reading it whole
// while the next one is written, and then finds the new one complete.
TEST_F(DisplayTest, the_prepared_picture_is_replaced_whole)
{
    writeJpeg("tmp-full.img", 300, 200, 40);
    const std::string earlier = readAll("tmp-full.img");
    int reader = open("tmp-full.img", O_RDONLY);
    ASSERT_GE(reader, 0);
    Bmp_Error_Code err = Bmp_Success;
    showImageOnDesktop(new Image(640, 480, 200, 200, Image_Pattern_Fill, Image_Color_TrueColor, &err), false);
    std::string seen;
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_TRUE(seen == earlier) << "the reader saw " << seen.size() << " bytes of a mix";
    Image now("tmp-full.img", &err);
    ASSERT_EQ(err, Bmp_Success);
    EXPECT_EQ(now.GetWidth(), 640);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "a temporary file was left";
}

TEST_F(DisplayTest, exit_shows_nothing)
{
    bExit = true;
    Bmp_Error_Code err = Bmp_Success;
    showImageOnDesktop(new Image(64, 48, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err), true);
    EXPECT_EQ(window.shown, 0);
    EXPECT_FALSE(fs::exists("tmp-full.img"));
}

TEST_F(DisplayTest, hold_ends_at_once_on_next_and_clears_it)
{
    giDelaySeconds = 30;
    Bmp_Error_Code err = Bmp_Success;
    std::thread shower([&] {
        showImageOnDesktop(new Image(64, 48, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err), true);
    });
    // Early in a second of the hold: a hold that looked at the key only
    // once a second would go on for most of a second more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto asked = Clock::now();
    bNext = true;
    shower.join();
    auto after = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_LT(after, 0.4) << "Next moves on within a fraction of a second";
    EXPECT_FALSE(bNext) << "the hold clears the request it honoured";
    EXPECT_EQ(window.shown, 1);
}

TEST_F(DisplayTest, no_hold_with_zero_delay_leaves_next_set)
{
    giDelaySeconds = 0;
    bNext = true;
    Bmp_Error_Code err = Bmp_Success;
    showImageOnDesktop(new Image(64, 48, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err), true);
    EXPECT_TRUE(bNext);
    EXPECT_EQ(window.shown, 1);
}

TEST_F(DisplayTest, pause_holds_the_next_picture_until_resumed_or_exit)
{
    bPaused = true;
    Bmp_Error_Code err = Bmp_Success;
    std::thread shower([&] {
        showImageOnDesktop(new Image(64, 48, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err), true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(window.shown, 0) << "waits while paused";
    bPaused = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(window.shown, 1);
    shower.join();

    // Exit while paused lets the waiting download go, showing nothing.
    bPaused = true;
    std::thread waiting([&] {
        showImageOnDesktop(new Image(64, 48, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err), true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bExit = true;
    waiting.join();
    EXPECT_EQ(window.shown, 1);
}

TEST_F(DisplayTest, caption_size_follows_picture_height)
{
    // The shown picture must equal the downloaded one captioned at the
    // expected size, sample for sample.
    struct Case {
        long h;
        int size;
    } cases[] = { { 801, 3 }, { 800, 2 }, { 481, 2 }, { 480, 1 } };
    for (auto c : cases) {
        std::string f = writeJpeg("c.jpg", 200, c.h, 250);
        showFileOnDesktop("MMMM", "u", f.c_str());
        Bmp_Error_Code err = Bmp_Success;
        Image shown("tmp-full.img", &err);
        ASSERT_EQ(err, Bmp_Success);
        Image expected(f.c_str(), &err);
        ASSERT_EQ(err, Bmp_Success);
        fontHandler->drawTextGamma(1, 1, c.size, &expected, "MMMM");
        expected.SetName("expected.jpg");
        ASSERT_EQ(expected.SaveJpeg(&err), 0);
        Image reloaded("expected.jpg", &err);
        long differing = 0;
        for (long y = 0; y < c.h; ++y)
            for (long x = 0; x < 200; ++x)
                differing += shown.GetPlane(0)->GetPixel(x, y) != reloaded.GetPlane(0)->GetPixel(x, y);
        EXPECT_EQ(differing, 0) << "height " << c.h << " should get caption size " << c.size;
    }
}

// The URL caption draws the user-info as "user:***@": the caption of a URL
// with a password is, pixel for pixel, that of the masked text.
TEST_F(DisplayTest, url_caption_never_draws_the_password)
{
    bool savedUrl = bShowCameraURL, savedName = bShowCameraName;
    bShowCameraURL = true;
    bShowCameraName = false;
    Bmp_Error_Code err = Bmp_Success;
    Image withSecret(300, 60, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    Image masked(300, 60, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    Image unmasked(300, 60, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    AddMetaInfoToImage(&withSecret, "cam", "http://cam:s3cret@h/a.jpg", 1, &err);
    fontHandler->drawTextGamma(1, -2, 1, &masked, "http://cam:***@h/a.jpg");
    fontHandler->drawTextGamma(1, -2, 1, &unmasked, "http://cam:s3cret@h/a.jpg");
    long asMasked = 0, asUnmasked = 0;
    for (long y = 0; y < 60; ++y)
        for (long x = 0; x < 300; ++x) {
            asMasked += withSecret.GetPlane(0)->GetPixel(x, y) != masked.GetPlane(0)->GetPixel(x, y);
            asUnmasked += withSecret.GetPlane(0)->GetPixel(x, y) != unmasked.GetPlane(0)->GetPixel(x, y);
        }
    EXPECT_EQ(asMasked, 0);
    EXPECT_GT(asUnmasked, 0);
    bShowCameraURL = savedUrl;
    bShowCameraName = savedName;
}

// Whether another picture maker gets the turn within the time; a turn
// never given back is let go by exit, failing the check.
bool turnFreeWithin(std::chrono::milliseconds limit)
{
    std::atomic<bool> got { false };
    std::thread taker([&] { got = PictureTurn().held(); });
    auto until = Clock::now() + limit;
    while (!got && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool inTime = got;
    if (!inTime)
        bExit = true;
    taker.join();
    bExit = false;
    return inTime;
}

// A stream camera whose live view takes the screen: the show fetches no
// pictures, and so leaves no fetch of its own running past the test.
ShowRequest showOfNothing()
{
    setShowLiveView({ [](const std::string&) { return true; }, [] {} });
    ShowRequest request;
    request.id = "0123456789abcdef";
    request.name = "Shown";
    request.url = "rtsp://127.0.0.1:9/none";
    request.downloadFile = "show.img";
    request.seconds = 60;
    return request;
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition)
{
    auto until = Clock::now() + limit;
    while (!condition() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// A show makes its pictures in the picture turn like every picture maker,
// and a rotation picture waiting to be shown gives the turn (and its
// pixels) up instead of holding them through the show: wherever it waits,
// behind another picture's hold, in a pause or at the show itself. It is
// made again and shown once the show is over.
TEST_F(DisplayTest, a_show_takes_the_picture_turn_and_a_waiting_picture_gives_it_way)
{
    std::string file = writeJpeg("cam.jpg", 320, 240, 120);
    {
        PictureTurn held;
        int before = window.pictures;
        startShow(showOfNothing());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(window.pictures, before) << "the show's picture waits for the turn";
        EXPECT_EQ(window.showOn, 1) << "the window is told the show has the screen";
    }
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return window.pictures > 0; }));
    EXPECT_TRUE(endShow());
    ASSERT_TRUE(within(std::chrono::seconds(5), [] { return !showActive(); }));
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return window.showOn == 0; }));

    enum class Waits { BehindAHold,
                       InAPause,
                       AtTheShow };
    for (Waits waits : { Waits::BehindAHold, Waits::InAPause, Waits::AtTheShow }) {
        SCOPED_TRACE(static_cast<int>(waits));
        auto hold = std::make_unique<LockGuard>(mutexDesktop);
        if (waits != Waits::BehindAHold)
            hold.reset();
        bPaused = waits == Waits::InAPause;
        int before = window.pictures;
        if (waits == Waits::AtTheShow)
            startShow(showOfNothing());
        std::atomic<bool> done { false };
        std::thread rotation([&] {
            showFileOnDesktop("cam", "http://127.0.0.1:9/cam.jpg", file.c_str());
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (waits != Waits::AtTheShow)
            startShow(showOfNothing());
        ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return window.pictures > before; }))
            << "the show's picture reached the screen";
        EXPECT_TRUE(turnFreeWithin(std::chrono::seconds(2))) << "the waiting picture kept the turn";
        int duringShow = window.pictures;
        hold.reset();
        endShow();
        bPaused = false;
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return done.load(); }));
        rotation.join();
        EXPECT_GT(window.pictures, duringShow) << "the rotation's picture came after the show";
    }
    setShowLiveView({});
}

} // namespace
