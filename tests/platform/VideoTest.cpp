// The JPEG decoder's 4:2:2 output, the scaler, and the presented frame:
// video under the graphics plane.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "PlatformTestSupport.h"

namespace {

// Follows a picture from a JPEG file to the presented frame. ImageMagick makes the test pictures,
// CascadeJpegFile decodes them to packed 4:2:2 bytes, VideoScaler takes those as its source, and
// the saved frame is read back as a bitmap to sample pixels. showJpeg holds the decode and display
// sequence, and presentedFrame runs it inside an application loop. Windows and scalers live
// outside that loop's callback, so they still exist when the frame is saved. Colours are compared
// with a tolerance because JPEG coding and scaling shift them.
const CascadeColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kBlack(0, 0, 0);

// Left half red, right half blue, w x h, full chroma resolution.
std::string makeHalves(const TempDir& dir, int w, int h, const char* name = "halves.jpg")
{
    std::string path = dir.file(name);
    char args[512];
    // The right half takes the odd column: a width of 33 becomes 16 red and 17 blue columns.
    std::snprintf(args, sizeof args,
                  "-size %dx%d xc:#ff0000 -size %dx%d xc:#0000ff +append -sampling-factor 1x1 -quality 95 %s",
                  w / 2, h, w - w / 2, h, path.c_str());
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(imageMagick(args));
    return path;
}

// The main window's sequence: decode packed into scaler memory, spread the
// rows to the pitch in place, free the block, then show.
bool showJpeg(VideoScaler& scaler, const std::string& path, const CascadeRect& dest)
{
    CascadeJpegFile jpeg;
    if (!jpeg.Init(path.c_str(), CascadeJpegFile::kColorSpaceVYUY422)) return false;
    unsigned long w = jpeg.GetImageWidth(), h = jpeg.GetImageHeight(), pitch = 0;
    // SetSourceWindow fills in pitch, counted in pixels, so it has to succeed before the block can
    // be sized. At two bytes per pixel, a 33 x 19 picture with a pitch of 64 gets a stride of 128
    // bytes and a block of 2432.
    if (!scaler.SetSourceWindow(CascadeDims(w, h), pitch)) return false;
    unsigned long stride = pitch * 2, size = h * stride;
    unsigned char* vram = scaler.AllocateScalerVRAM(size);
    if (!vram) return false;
    scaler.Hide();
    // The chain stops at the first refusal, so decoding runs only once the scaler has accepted the
    // block and both rectangles. The row pitch argument of 0 asks for packed rows, w * 2 bytes
    // apart, which is the layout the loop below reads.
    bool ok = scaler.SetSourceVRAM(vram) && scaler.SetDestWindow(dest, false) && scaler.SetCropWindow(dest) && jpeg.GetBitmapData(vram, size, CascadeRect(0, 0, w, h), 0, 0, 0);
    // Works from the last row up, because each row moves to a higher or equal address. With
    // 66-byte rows and a stride of 128, moving row 1 first would write bytes 128 to 193 and
    // destroy packed row 2, which starts at 132. A row can also overlap its own old place, hence
    // memmove. Testing r before the decrement lets the unsigned counter reach row 0 and stop.
    if (ok)
        for (unsigned long r = h; r-- > 0;)
            std::memmove(vram + r * stride, vram + r * w * 2, w * 2);
    // Freed on failure as well as success. Doing it before Show relies on the scaler keeping the
    // source it took, which the Scaler test below checks.
    scaler.FreeScalerVRAM(vram);
    return ok && scaler.Show(VideoScaler::kBlendModeAdd);
}

// FillRectangle replaces pixels instead of blending, so filling with alpha 0 really clears the
// window's area and lets the video through.
struct Transparent : CascadeWindow {
    void OnPaint(CascadeBitmap& plane) override { plane.FillRectangle(GetRectAbsolute(), CascadeColor(0, 0, 0, 0)); }
};

// Runs a loop, lets setup build the scene, saves the presented frame and
// reads it back.
CascadeBitmap presentedFrame(const TempDir& dir, const std::function<void()>& setup, const char* keep = nullptr)
{
    // A path given in keep lies outside the temporary directory, so the picture can be looked at
    // after the test.
    std::string shot = keep ? std::string(keep) : dir.file("frame.png");
    ScriptedApp app;
    bool saved = false;
    runApp(app, [&] {
        // A failing ASSERT inside setup returns only from setup itself. The save and Terminate
        // still run, so the loop ends either way.
        setup();
        // Saved from inside the loop and before Terminate, while the scene that setup built is
        // still up.
        saved = CascadeApp::SavePresentedFrame(shot.c_str());
        app.Terminate(0);
        return 0;
    });
    EXPECT_TRUE(saved);
    CascadeFile file(shot.c_str());
    if (!file.Open("r")) return CascadeBitmap();
    return CascadeBitmap(file, 0);
}

TEST(JpegDecode, packs_pixel_pairs_as_vyuy)
{
    TempDir dir;
    CascadeJpegFile jpeg;
    ASSERT_TRUE(jpeg.Init(makeHalves(dir, 32, 8).c_str(), CascadeJpegFile::kColorSpaceVYUY422));
    ASSERT_EQ(jpeg.GetImageWidth(), 32u);
    ASSERT_EQ(jpeg.GetImageHeight(), 8u);
    ASSERT_EQ(jpeg.GetBitmapDataSize(), 32u * 8 * 2);
    std::vector<unsigned char> data(jpeg.GetBitmapDataSize());
    ASSERT_TRUE(jpeg.GetBitmapData(data.data(), data.size(), CascadeRect(0, 0, 32, 8), 0, 0, 0));
    // x must be even, since a pair starts at an even column: its four bytes hold V, the first
    // luma, U and the second luma. Pixel (4, 3) of the 32-wide picture starts at byte (3 * 32 + 4)
    // * 2 = 200.
    auto expectPair = [&](int x, int y, int v, int luma, int u) {
        const unsigned char* p = &data[(y * 32 + x) * 2];
        EXPECT_NEAR(p[0], v, 8) << "V at " << x;
        EXPECT_NEAR(p[1], luma, 8) << "Y0 at " << x;
        EXPECT_NEAR(p[2], u, 8) << "U at " << x;
        EXPECT_NEAR(p[3], luma, 8) << "Y1 at " << x;
    };
    // Both samples lie well away from the seam at column 16. Pure red has a luma of 0.299 * 255,
    // about 76, and pure blue 0.114 * 255, about 29.
    expectPair(4, 3, 255, 76, 85); // red
    expectPair(24, 3, 107, 29, 255); // blue
}

TEST(JpegDecode, odd_width_and_row_pitch_keep_to_their_bytes)
{
    TempDir dir;
    std::string path = dir.file("grey.jpg");
    ASSERT_TRUE(imageMagick("-size 5x3 xc:#808080 -quality 95 " + path));
    CascadeJpegFile jpeg;
    ASSERT_TRUE(jpeg.Init(path.c_str(), CascadeJpegFile::kColorSpaceVYUY422));
    // Rows of 16 bytes; a packed row is 10, the rest must stay untouched.
    std::vector<unsigned char> data(16 * 3, 0xEE);
    // The size passed is two full rows of 16 plus the 10 bytes of the last one, 42 in all. The
    // decoder must accept this and not demand padding after the last row.
    ASSERT_TRUE(jpeg.GetBitmapData(data.data(), 16 * 2 + 10, CascadeRect(0, 0, 5, 3), 16, 0, 0));
    for (int row = 0; row < 3; ++row) {
        const unsigned char* p = &data[row * 16];
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(p[i], 128, 4) << row << "," << i; // grey: Y, U, V all 128
        for (int i = 10; i < 16; ++i)
            EXPECT_EQ(p[i], 0xEE) << row << "," << i;
    }
}

TEST(JpegDecode, failures_return_false)
{
    TempDir dir;
    std::string good = makeHalves(dir, 16, 4);
    std::string text = dir.file("text.jpg");
    std::string truncated = dir.file("truncated.jpg");
    {
        FILE* f = std::fopen(text.c_str(), "w");
        std::fputs("not a jpeg at all", f);
        std::fclose(f);
        std::vector<char> bytes(64);
        f = std::fopen(good.c_str(), "rb");
        // Reads at most 64 bytes and writes back half of them, so the file starts like a real JPEG
        // but breaks off within 32 bytes. That tests truncation apart from the plain text file,
        // which fails from its first byte.
        size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen(truncated.c_str(), "wb");
        std::fwrite(bytes.data(), 1, got / 2, f);
        std::fclose(f);
    }
    CascadeJpegFile jpeg;
    // 6 is the colour space that succeeds for the good file further down, so these three refusals
    // come from the files and not from the argument.
    EXPECT_FALSE(jpeg.Init(dir.file("missing.jpg").c_str(), 6));
    EXPECT_FALSE(jpeg.Init(text.c_str(), 6));
    EXPECT_FALSE(jpeg.Init(truncated.c_str(), 6));
    EXPECT_FALSE(jpeg.Init(good.c_str(), 3)); // only our 4:2:2 colour space
    // Exactly the whole 16 x 4 picture at two bytes per pixel, 128 bytes, so one byte less must be
    // refused below.
    unsigned char buffer[16 * 4 * 2];
    EXPECT_FALSE(jpeg.GetBitmapData(buffer, sizeof buffer, CascadeRect(0, 0, 16, 4))); // not initialised

    // The same object is used again after the failed attempts, which must not prevent a later
    // success.
    ASSERT_TRUE(jpeg.Init(good.c_str(), 6));
    EXPECT_FALSE(jpeg.GetBitmapData(buffer, sizeof buffer - 1, CascadeRect(0, 0, 16, 4)));
    // A width of 16 starting at column 1 would run past the last column, 15.
    EXPECT_FALSE(jpeg.GetBitmapData(buffer, sizeof buffer, CascadeRect(1, 0, 16, 4)));
    EXPECT_FALSE(jpeg.GetBitmapData(buffer, sizeof buffer, CascadeRect(-1, 0, 4, 4)));
    EXPECT_FALSE(jpeg.GetBitmapData(nullptr, sizeof buffer, CascadeRect(0, 0, 16, 4)));
    // Columns 8 to 15 of rows 2 and 3, written from the start of the buffer. The colours meet at
    // column 8, so the first pair is already blue.
    EXPECT_TRUE(jpeg.GetBitmapData(buffer, sizeof buffer, CascadeRect(8, 2, 8, 2))); // a part
    EXPECT_NEAR(buffer[2], 255, 8); // its U: the blue half
    EXPECT_TRUE(jpeg.Close());
    EXPECT_FALSE(jpeg.IsOpen());
}

TEST(Scaler, refuses_what_it_cannot_show)
{
    VideoScaler scaler;
    unsigned long pitch = 0;
    // A refused format leaves the scaler closed, as the next call shows.
    EXPECT_FALSE(scaler.Open(5));
    EXPECT_FALSE(scaler.SetSourceWindow(CascadeDims(10, 10), pitch)); // not open
    ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
    EXPECT_TRUE(scaler.IsOpen());
    EXPECT_FALSE(scaler.Show(VideoScaler::kBlendModeAdd)); // no source yet

    ASSERT_TRUE(scaler.SetSourceWindow(CascadeDims(33, 4), pitch));
    EXPECT_EQ(pitch, 64u); // rows padded: callers must really spread them
    ASSERT_TRUE(scaler.SetSourceWindow(CascadeDims(64, 4), pitch));
    EXPECT_EQ(pitch, 64u);
    // Refused sizes leave the accepted 64 x 4 source in force; the block sizes below are worked
    // out for it.
    EXPECT_FALSE(scaler.SetSourceWindow(CascadeDims(0, 4), pitch));
    EXPECT_FALSE(scaler.SetSourceWindow(CascadeDims(100000, 4), pitch));

    EXPECT_EQ(scaler.AllocateScalerVRAM(0), nullptr);
    // One byte over the limit; the limit is checked at allocation.
    EXPECT_EQ(scaler.AllocateScalerVRAM(VideoScaler::kMaxVramBytes + 1), nullptr);
    unsigned char stray[16];
    // Only blocks handed out by AllocateScalerVRAM count. Any other address is refused, both as a
    // source and for freeing.
    EXPECT_FALSE(scaler.SetSourceVRAM(stray));
    EXPECT_FALSE(scaler.FreeScalerVRAM(stray));

    // 384 bytes where 64 x 4 needs 512. SetSourceVRAM still accepts the block; the shortage is
    // reported by Show.
    unsigned char* small = scaler.AllocateScalerVRAM(64 * 2 * 3); // one row short
    ASSERT_TRUE(scaler.SetSourceVRAM(small));
    EXPECT_FALSE(scaler.Show(VideoScaler::kBlendModeAdd));
    unsigned char* enough = scaler.AllocateScalerVRAM(64 * 2 * 4);
    ASSERT_TRUE(scaler.SetSourceVRAM(enough));
    // The source is good by now, so this refusal is about the blend mode alone.
    EXPECT_FALSE(scaler.Show(3));
    EXPECT_TRUE(scaler.FreeScalerVRAM(small));
    EXPECT_TRUE(scaler.FreeScalerVRAM(enough));
    EXPECT_FALSE(scaler.FreeScalerVRAM(enough)); // twice
    // Both blocks are gone here, the same order that showJpeg uses: free first, then show.
    EXPECT_TRUE(scaler.Show(VideoScaler::kBlendModeAdd)); // the source it took lives on
    EXPECT_TRUE(scaler.Close());
    EXPECT_FALSE(scaler.IsOpen());
}

// A 4:2:2 frame of one full-range colour, rows [from, to) of pitch pixels.
void fillRows(unsigned char* vram, unsigned long pitch, unsigned long width, unsigned long from, unsigned long to,
              const unsigned char (&vyuy)[4])
{
    for (unsigned long row = from; row < to; ++row)
        for (unsigned long x = 0; x + 1 < width; x += 2)
            std::memcpy(vram + (row * pitch + x) * 2, vyuy, 4);
}
const unsigned char kRedVyuy[4] = { 255, 76, 85, 76 }, kBlueVyuy[4] = { 107, 29, 255, 29 };

TEST(Scaler, rewrites_in_place_only_the_frame_on_show_at_its_size)
{
    VideoScaler scaler;
    unsigned long pitch = 0;
    ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
    ASSERT_TRUE(scaler.SetSourceWindow(CascadeDims(64, 4), pitch));
    EXPECT_FALSE(scaler.RewriteShown()); // nothing on show
    unsigned char* vram = scaler.AllocateScalerVRAM(pitch * 2 * 4);
    ASSERT_TRUE(scaler.SetSourceVRAM(vram));
    scaler.FreeScalerVRAM(vram);
    ASSERT_TRUE(scaler.Show(VideoScaler::kBlendModeAdd));
    {
        ScalerRewrite same = scaler.RewriteShown();
        ASSERT_TRUE(same);
        EXPECT_EQ(same.bytes(), vram);
        same.finished();
    }
    ASSERT_TRUE(scaler.SetSourceWindow(CascadeDims(64, 5), pitch));
    EXPECT_FALSE(scaler.RewriteShown()); // another size needs a block of its own
    ASSERT_TRUE(scaler.SetSourceWindow(CascadeDims(64, 4), pitch));
    ASSERT_TRUE(scaler.Hide());
    EXPECT_FALSE(scaler.RewriteShown()); // hidden: nothing to write over
}

// Frames written into the shown block while the screen is presented over
// and over: every presented frame is one whole frame, never the top of the
// new one over the bottom of the old, and a rewrite given up part-way
// shows black, not what it left.
TEST(PresentedFrame, rewrite_in_place_never_shows_a_torn_frame)
{
    TempDir dir;
    Transparent main;
    VideoScaler scaler;
    ScriptedApp app;
    const unsigned long w = 64, h = 36;
    int torn = 0, shots = 0;
    bool blackAfterFailure = false;
    auto presented = [&](const std::string& path) {
        EXPECT_TRUE(CascadeApp::SavePresentedFrame(path.c_str()));
        CascadeFile file(path.c_str());
        return file.Open("r") ? CascadeBitmap(file, 0) : CascadeBitmap();
    };
    runApp(app, [&] {
        main.Materialize(1);
        unsigned long pitch = 0;
        EXPECT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
        EXPECT_TRUE(scaler.SetSourceWindow(CascadeDims(w, h), pitch));
        EXPECT_TRUE(scaler.SetDestWindow(CascadeRect(0, 0, 320, 180), false));
        unsigned char* vram = scaler.AllocateScalerVRAM(pitch * 2 * h);
        fillRows(vram, pitch, w, 0, h, kRedVyuy);
        EXPECT_TRUE(scaler.SetSourceVRAM(vram) && scaler.Show(VideoScaler::kBlendModeAdd));
        scaler.FreeScalerVRAM(vram);
        std::atomic<bool> writing { true };
        std::atomic<int> frames { 0 };
        std::thread writer([&] {
            for (int i = 0; writing; ++i) {
                ScalerRewrite rewrite = scaler.RewriteShown();
                if (!rewrite) break;
                const unsigned char(&colour)[4] = i % 2 ? kRedVyuy : kBlueVyuy;
                // Half a frame, a pause the screen would land in, the rest.
                fillRows(rewrite.bytes(), pitch, w, 0, h / 2, colour);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                fillRows(rewrite.bytes(), pitch, w, h / 2, h, colour);
                rewrite.finished();
                scaler.Show(VideoScaler::kBlendModeAdd);
                ++frames;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (shots < 40 || frames < 20) {
            CascadeBitmap frame = presented(dir.file("frame.png"));
            ++shots;
            CascadeColor top = frame.GetPixel(160, 5), bottom = frame.GetPixel(160, 175);
            bool topRed = near(top, kRed, 40), bottomRed = near(bottom, kRed, 40);
            bool whole = topRed == bottomRed && (topRed || (near(top, kBlue, 40) && near(bottom, kBlue, 40)));
            if (!whole) ++torn;
        }
        writing = false;
        writer.join();
        {
            ScalerRewrite failed = scaler.RewriteShown();
            EXPECT_TRUE(failed);
            fillRows(failed.bytes(), pitch, w, 0, h / 2, kBlueVyuy);
            failed.release(); // given up part-way, not hidden yet
            blackAfterFailure = near(presented(dir.file("failed.png")).GetPixel(160, 5), kBlack, 2);
        }
        app.Terminate(0);
        return 0;
    });
    EXPECT_EQ(torn, 0) << "of " << shots;
    EXPECT_TRUE(blackAfterFailure);
}

TEST(PresentedFrame, video_shows_through_a_transparent_plane_under_opaque_paint)
{
    TempDir dir;
    std::string jpeg = makeHalves(dir, 64, 36);
    struct Corner : CascadeWindow {
        void OnPaint(CascadeBitmap& plane) override
        {
            plane.FillRectangle(CascadeRect(0, 0, 40, 30), CascadeColor(0, 255, 0));
            // Alpha 128 lets about half of the video through: over blue (0, 0, 255), white gives
            // roughly (128, 128, 255).
            plane.FillRectangle(CascadeRect(280, 150, 40, 30), CascadeColor(255, 255, 255, 128));
        }
    };
    Transparent main;
    Corner corner;
    VideoScaler scaler;
    CascadeBitmap frame = presentedFrame(dir, [&] {
        main.SetRectAbsolute(CascadeScreen::GetRect());
        main.Materialize(1);
        corner.Materialize(1);
        ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
        ASSERT_TRUE(showJpeg(scaler, jpeg, CascadeRect(0, 0, 320, 180)));
    });
    ASSERT_EQ(frame.GetDims(), CascadeDims(320, 180));
    EXPECT_TRUE(near(frame.GetPixel(10, 10), kGreen, 2));
    // The 64 x 36 picture is scaled five times to 320 x 180, which puts the seam at x = 160.
    // Columns 80 and 240 are the middles of the two halves.
    EXPECT_TRUE(near(frame.GetPixel(80, 90), kRed, 40));
    EXPECT_TRUE(near(frame.GetPixel(240, 90), kBlue, 40));
    // Half-transparent white over blue.
    EXPECT_TRUE(near(frame.GetPixel(300, 170), CascadeColor(128, 128, 255), 40));
}

TEST(PresentedFrame, destination_and_hide_place_the_video)
{
    TempDir dir;
    std::string jpeg = makeHalves(dir, 64, 36);
    Transparent main;
    VideoScaler scaler;
    CascadeBitmap frame = presentedFrame(dir, [&] {
        main.Materialize(1);
        ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
        // The video covers x from 160 to 319 with its seam at 240, so 200 falls in the red half
        // and 300 in the blue one.
        ASSERT_TRUE(showJpeg(scaler, jpeg, CascadeRect(160, 90, 160, 90))); // bottom-right quarter
    });
    // Outside the destination the plane is transparent too, and what shows there must be black.
    EXPECT_TRUE(near(frame.GetPixel(80, 45), kBlack, 2));
    EXPECT_TRUE(near(frame.GetPixel(200, 130), kRed, 40));
    EXPECT_TRUE(near(frame.GetPixel(300, 130), kBlue, 40));

    // A second loop over the same window and scaler, which outlived the first. Nothing is rebuilt,
    // so the only change is that a point which was red turns black.
    frame = presentedFrame(dir, [&] { scaler.Hide(); });
    EXPECT_TRUE(near(frame.GetPixel(200, 130), kBlack, 2));
}

// Odd widths take a spare texture column; the picture must still fill its
// rectangle edge to edge.
TEST(PresentedFrame, odd_width_frame_fills_its_destination)
{
    TempDir dir;
    std::string jpeg = makeHalves(dir, 33, 19);
    Transparent main;
    VideoScaler scaler;
    CascadeBitmap frame = presentedFrame(dir, [&] {
        main.Materialize(1);
        ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
        ASSERT_TRUE(showJpeg(scaler, jpeg, CascadeRect(0, 0, 320, 180)));
    });
    EXPECT_TRUE(near(frame.GetPixel(2, 90), kRed, 40));
    // Column 317 of 320 maps to about 32.7 of 33 source columns, the lone last pixel that has no
    // partner in its pair. A spare column stretched into view would spoil this edge.
    EXPECT_TRUE(near(frame.GetPixel(317, 90), kBlue, 60));
    EXPECT_TRUE(near(frame.GetPixel(317, 177), kBlue, 60));
}

TEST(PresentedFrame, widgets_over_video)
{
    TempDir dir;
    // Set before the loop starts and put back to 320x180 after it, because the other frame tests
    // place their rectangles and samples for that size.
    setenv("VISTARO_SCREEN", "640x360", 1);
    std::string jpeg = makeHalves(dir, 640, 360);
    std::string normal = dir.file("normal.png"), highlight = dir.file("highlight.png");
    std::string up = dir.file("up.png"), down = dir.file("down.png"), icon = dir.file("icon.png");
    ASSERT_TRUE(imageMagick("-size 300x60 xc:#203060 " + normal));
    ASSERT_TRUE(imageMagick("-size 300x60 xc:#e0a000 " + highlight));
    ASSERT_TRUE(imageMagick("-size 160x50 xc:#606060 " + up));
    ASSERT_TRUE(imageMagick("-size 160x50 xc:#00a040 " + down));
    // A circle of radius 28 round (32, 32) on a transparent ground. With the picture placed at
    // (20, 20), its centre lands on (52, 52), while (22, 22) is in the corner the circle does not
    // reach.
    ASSERT_TRUE(imageMagick("-size 64x64 xc:none -fill \"#ffff00\" -draw \"circle 32,32 32,4\" " + icon));
    auto load = [](const std::string& path) {
        CascadeFile file(path.c_str());
        file.Open("r");
        return CascadeBitmap(file, 2);
    };

    Transparent main;
    CascadePictureWidget picture, missing;
    CascadeSpinnerWidget spinner;
    CascadeButtonWidget button;
    VideoScaler scaler;
    std::string keep = std::string(PLATFORM_TEST_OUTPUT_DIR) + "/widgets_over_video.png";
    CascadeBitmap frame = presentedFrame(
        dir, [&] {
            main.SetRectAbsolute(CascadeScreen::GetRect());
            main.Materialize(1);
            CascadeFile iconFile(icon.c_str());
            ASSERT_TRUE(iconFile.Open("r"));
            picture.SetRectAbsolute(CascadeRect(20, 20, 64, 64));
            EXPECT_TRUE(picture.LoadPictureFromBitmapFile(iconFile, 2));
            picture.Materialize(1);
            CascadeFile nothing("/usr/local/roku/graphics/none/missing.png");
            // The result is ignored on purpose: what matters is that loading from such a file
            // returns false and the widget can still be materialized.
            nothing.Open("r");
            EXPECT_FALSE(missing.LoadPictureFromBitmapFile(nothing, 2));
            missing.SetRectAbsolute(CascadeRect(100, 20, 64, 64));
            missing.Materialize(1); // nothing drawn, nothing broken

            const CascadeString choices[] = { "10 seconds", "30 seconds", "1 minute" };
            spinner.SetRectAbsolute(CascadeRect(170, 280, 300, 60));
            spinner.SetBitmapNormal(load(normal));
            spinner.SetBitmapHighlight(load(highlight));
            spinner.SetTextOptions(choices, 3);
            spinner.Materialize(1);
            spinner.SetFocus(true);
            CascadeWindow* next = nullptr;
            // Steps from "10 seconds" to "30 seconds"; the index is checked after the loop has
            // ended.
            spinner.OnNavKey(kCascadeKeyEast, next);

            button.SetBitmapUp(load(up), CascadeButtonWidget::kSchemeStretch);
            button.SetBitmapDown(load(down), CascadeButtonWidget::kSchemeStretch);
            button.SetText("OK");
            button.SetRectAbsolute(CascadeRect(460, 20, 160, 50));
            button.Materialize(1);

            ASSERT_TRUE(scaler.Open(VideoScaler::kColorFormatVYUY422));
            // The video is shown after the widgets are up, yet must appear beneath them: the plane
            // lies over the video whatever the order of calls.
            ASSERT_TRUE(showJpeg(scaler, jpeg, CascadeRect(0, 0, 640, 360)));
        },
        keep.c_str());
    setenv("VISTARO_SCREEN", "320x180", 1);
    ASSERT_EQ(frame.GetDims(), CascadeDims(640, 360));

    EXPECT_TRUE(near(frame.GetPixel(52, 52), CascadeColor(255, 255, 0), 8)); // circle centre
    EXPECT_TRUE(near(frame.GetPixel(22, 22), kRed, 40)); // its transparent corner
    EXPECT_TRUE(near(frame.GetPixel(130, 50), kRed, 40)); // the empty widget
    // Five pixels inside the spinner's corner, clear of the centred area where the text is looked
    // for.
    EXPECT_TRUE(near(frame.GetPixel(175, 285), CascadeColor(0xe0, 0xa0, 0), 8)); // focused: highlight
    EXPECT_TRUE(near(frame.GetPixel(465, 25), CascadeColor(0x60, 0x60, 0x60), 8)); // state 0: up
    EXPECT_EQ(spinner.GetCurrentChoiceIndex(), 1u);
    // Some text ink in the spinner's middle and the button's middle.
    auto hasInk = [&](const CascadeRect& area, const CascadeColor& background) {
        // Stops at the first pixel more than 30 away from the background. Video showing through
        // would count as ink as well; the corner checks above make sure that each widget's bitmap
        // was drawn.
        for (unsigned long y = 0; y < area.h; ++y)
            for (unsigned long x = 0; x < area.w; ++x)
                if (!near(frame.GetPixel(area.x + long(x), area.y + long(y)), background, 30)) return true;
        return false;
    };
    // Both areas sit round the centre of their widget: (320, 310) for the spinner and (540, 45)
    // for the button.
    EXPECT_TRUE(hasInk(CascadeRect(250, 295, 140, 30), CascadeColor(0xe0, 0xa0, 0)));
    EXPECT_TRUE(hasInk(CascadeRect(520, 30, 40, 30), CascadeColor(0x60, 0x60, 0x60)));
}

} // namespace
