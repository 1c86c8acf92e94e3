// Live view: the pacing rule on synthetic time lines, and the cameras'
// lifecycle (start, keep, move, stall, reconnect, stop) against a scripted
// frame source and a recording window.
#include "core/UserInfoMask.h"
#include "display/HealthStore.h"
#include "display/LiveCaption.h"
#include "display/LiveFeed.h"
#include "display/LivePacer.h"
#include "display/LiveSettings.h"
#include "display/LiveView.h"
#include "display/ScreenState.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "media/LiveCameras.h"

#include "DisplayFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- Pacing -------------------------------------------------------------

struct Shown {
    std::int64_t pts, at;
};

// Frames of time stamp i * step arriving at arrival(i), each looked at on
// arrival (plus the sleep until it is due, as the camera's thread does).
template <typename Arrival>
std::vector<Shown> pace(LivePacer& pacer, int frames, std::int64_t step, Arrival arrival)
{
    std::vector<Shown> shown;
    std::int64_t clock = 0;
    for (int i = 0; i < frames; ++i) {
        std::int64_t pts = i * step;
        std::int64_t arrived = arrival(i);
        clock = std::max(clock, arrived);
        std::int64_t due = pacer.schedule(pts, arrived, clock, false);
        if (due == LivePacer::kDrop)
            continue;
        clock = std::max(clock, due);
        pacer.shown(due);
        shown.push_back({ pts, due });
    }
    return shown;
}

TEST(LivePacer, frames_on_time_are_all_shown_at_their_spacing)
{
    LivePacer pacer(60);
    auto shown = pace(pacer, 250, 40'000, [](int i) { return 5'000'000 + i * 40'000; });
    ASSERT_EQ(shown.size(), 250u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].at - shown[i - 1].at, 40'000);
    // Shown within the margin of arrival.
    EXPECT_LE(shown.back().at - (5'000'000 + 249 * 40'000), LivePacer::kMarginMicros);
}

TEST(LivePacer, jittered_arrivals_are_shown_evenly)
{
    LivePacer pacer(60);
    // Every other frame arrives 25 ms late: the margin absorbs it.
    auto shown = pace(pacer, 100, 40'000, [](int i) { return i * 40'000 + (i % 2 ? 25'000 : 0); });
    ASSERT_EQ(shown.size(), 100u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].at - shown[i - 1].at, 40'000) << i;
}

TEST(LivePacer, a_late_frame_is_dropped_and_lasting_lateness_resyncs)
{
    LivePacer pacer(60);
    std::int64_t base = 1'000'000;
    EXPECT_NE(pacer.schedule(0, base, base, false), LivePacer::kDrop);
    pacer.shown(base);
    // One frame 300 ms late: dropped, not queued.
    EXPECT_EQ(pacer.schedule(40'000, base + 340'000, base + 340'000, false), LivePacer::kDrop);
    // The next on time: shown.
    std::int64_t due = pacer.schedule(80'000, base + 80'000 + 10'000, base + 350'000, false);
    EXPECT_EQ(due, LivePacer::kDrop); // its slot has passed too (the clock moved on)
    // The path got 500 ms slower for good: a few drops, then shown again.
    int shown = 0;
    for (int i = 3; i < 20; ++i) {
        std::int64_t pts = i * 40'000, arrived = base + pts + 500'000;
        std::int64_t d = pacer.schedule(pts, arrived, arrived, false);
        if (d != LivePacer::kDrop) {
            ++shown;
            pacer.shown(d);
            EXPECT_LE(d - arrived, LivePacer::kMarginMicros);
        }
    }
    EXPECT_GE(shown, 14);
    EXPECT_GE(pacer.droppedLate(), 3u);
}

TEST(LivePacer, a_stream_faster_than_the_screen_is_thinned_evenly)
{
    LivePacer pacer(30);
    auto shown = pace(pacer, 500, 20'000, [](int i) { return i * 20'000; }); // 50 fps
    ASSERT_GT(shown.size(), 200u);
    ASSERT_LT(shown.size(), 300u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].at - shown[i - 1].at, 40'000) << i;
}

// An hour of 25 fps whose clock runs 0.1 % slow or fast against the box's,
// with jitter: the delay after the hour is that after the first minute,
// within 0.2 s, and never above 250 ms.
TEST(LivePacer, no_drift_over_an_hour_either_way)
{
    for (double rate : { 0.999, 1.001 }) {
        LivePacer pacer(60);
        std::int64_t minuteDelay = -1, worst = 0, last = 0;
        for (std::int64_t i = 0; i < 25 * 3600; ++i) {
            std::int64_t pts = i * 40'000;
            std::int64_t arrived = std::int64_t(pts * rate) + ((i * 7919) % 30) * 1000;
            std::int64_t due = pacer.schedule(pts, arrived, arrived, false);
            if (due == LivePacer::kDrop)
                continue;
            pacer.shown(due);
            std::int64_t delay = due - arrived;
            worst = std::max(worst, delay);
            if (i == 25 * 60)
                minuteDelay = delay;
            last = delay;
        }
        EXPECT_LE(worst, 250'000) << rate;
        EXPECT_LE(std::llabs(last - minuteDelay), 200'000) << rate;
    }
}

TEST(LivePacer, a_time_stamp_jump_or_unknown_times_do_not_stall)
{
    LivePacer pacer(60);
    EXPECT_EQ(pacer.schedule(0, 1000, 1000, false), 1000 + LivePacer::kMarginMicros);
    pacer.shown(1000 + LivePacer::kMarginMicros);
    // The stream restarted its clock far back: shown, mapped anew.
    std::int64_t due = pacer.schedule(-90'000'000, 200'000, 200'000, false);
    EXPECT_EQ(due, 200'000 + LivePacer::kMarginMicros);
    pacer.shown(due);
    // No time stamp: shown as it comes.
    EXPECT_EQ(pacer.schedule(LivePacer::kNoTime, 400'000, 400'000, false), 400'000);
}

// ---- Lifecycle -----------------------------------------------------------

// A stream of frames at 25 fps whose script the test changes as it runs.
struct Script {
    std::mutex mutex;
    std::map<std::string, int> opens;
    std::map<std::string, bool> stalled; // no frames while set
    std::map<std::string, bool> refuse; // opening fails while set
    std::chrono::milliseconds openDelay { 0 };
    std::map<std::string, unsigned> width; // frames' width (height: 9/16 of it); 64 unless set
};

class ScriptedFeed : public LiveFeed {
public:
    ScriptedFeed(std::shared_ptr<Script> script, std::string url)
        : m_script(script)
        , m_url(std::move(url))
    {
    }
    Got next(LiveImage& image, FrameInfo& info, std::chrono::milliseconds timeout) override
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            bool stalled;
            {
                std::lock_guard<std::mutex> lock(m_script->mutex);
                stalled = m_script->stalled[m_url];
            }
            unsigned width = 64;
            {
                std::lock_guard<std::mutex> lock(m_script->mutex);
                if (m_script->width.count(m_url))
                    width = m_script->width[m_url];
            }
            if (!stalled && now >= m_next) {
                image.resize(width, width * 9 / 16);
                std::fill(image.bytes.begin(), image.bytes.end(), static_cast<unsigned char>(m_count));
                image.serial = ++m_count;
                info.ptsMicros = std::int64_t(m_count) * 40'000;
                info.arrivedMicros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
                m_next = now + 40ms;
                return Got::Frame;
            }
            if (now >= until)
                return Got::Nothing;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::string why() const override { return "scripted end"; }

private:
    std::shared_ptr<Script> m_script; // shared: a camera's thread may outlive the test
    std::string m_url;
    std::uint64_t m_count = 0;
    std::chrono::steady_clock::time_point m_next {};
};

struct LiveWindow : RecordingWindow {
    std::mutex mutex;
    std::map<int, LiveShow> cells;
    std::map<int, int> frames;
    void showLive(int id, const LiveShow& show) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cells[id] = show;
        ++frames[id];
    }
    void hideLive(int id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cells.erase(id);
    }
};

class LiveViewTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        resetLiveSettings();
        setDesktopWindow(&live);
        setLiveFeedOpener([script = script](const LiveFeedRequest& request, std::string* error) -> std::unique_ptr<LiveFeed> {
            const std::string& url = request.url;
            std::chrono::milliseconds delay;
            {
                std::lock_guard<std::mutex> lock(script->mutex);
                ++script->opens[url];
                delay = script->openDelay;
                if (script->refuse[url]) {
                    *error = "refused";
                    return nullptr;
                }
            }
            std::this_thread::sleep_for(delay);
            return std::make_unique<ScriptedFeed>(script, url);
        });
    }
    void TearDown() override
    {
        stopLiveView();
        setLiveFeedOpener(nullptr);
        resetLiveSettings();
        setDesktopWindow(nullptr);
        DisplayTest::TearDown();
    }

    int opens(const std::string& url)
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        return script->opens[url];
    }
    // The cell showing url's frames (by its place), or nullopt.
    std::optional<LiveShow> cellAt(long x, long y)
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        for (auto& [id, show] : live.cells)
            if (show.x == x && show.y == y)
                return show;
        return std::nullopt;
    }
    std::string captionOf(const LiveShow& show)
    {
        return show.caption ? std::to_string(show.caption->width) : "";
    }
    int liveCells()
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        return int(live.cells.size());
    }
    static bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit = 5000ms)
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (ok())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return ok();
    }

    LiveWindow live;
    // Shared with the cameras' threads, which a stop may leave to end on
    // their own after the test.
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

const std::string kA = "rtsp://127.0.0.1:1/a";
const std::string kB = "rtsp://127.0.0.1:1/b";
const std::string kC = "rtsp://127.0.0.1:1/c";
const std::string kStill = "http://127.0.0.1:1/still.jpg";

TEST_F(LiveViewTest, stream_cameras_play_in_their_cells_up_to_the_limit)
{
    giLiveCells = 2;
    liveOnScreen({ { kA, "A" }, { kStill, "Still" }, { kB, "B" }, { kC, "C" } }, 2);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 2; }));
    // Cells 0 and 2 of a 2 x 2 grid of 1024 x 768: (0, 0) and (0, 384).
    ASSERT_TRUE(cellAt(0, 0).has_value());
    ASSERT_TRUE(cellAt(0, 384).has_value());
    EXPECT_FALSE(cellAt(512, 384).has_value()); // C: over the limit, a still
    EXPECT_EQ(cellAt(0, 0)->w, 512);
    EXPECT_EQ(liveCameraUrls(), (std::vector<std::string> { kA, kB }));
    EXPECT_EQ(screenState().liveUrls, (std::vector<std::string> { kA, kB }));
    EXPECT_EQ(opens(kC), 0);
    // Frames keep coming: many shows of each cell.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(live.mutex);
        return live.frames.size() == 2 && live.frames.begin()->second >= 10;
    }));
}

TEST_F(LiveViewTest, a_camera_that_stays_on_screen_is_never_reconnected)
{
    liveOnScreen({ { kA, "A" } }, 1);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
    // Shown again (paused, or its turn again), then moved into a grid cell.
    liveOnScreen({ { kA, "A" } }, 1);
    liveOnScreen({ { kStill, "Still" }, { kA, "A" } }, 2);
    ASSERT_TRUE(waitFor([&] { return cellAt(512, 0).has_value(); }));
    EXPECT_EQ(opens(kA), 1);
    EXPECT_EQ(liveCells(), 1);
    // It leaves the screen: stopped and its cell given back.
    liveOnScreen({ { kStill, "Still" } }, 1);
    EXPECT_EQ(liveCells(), 0);
    EXPECT_TRUE(liveCameraUrls().empty());
}

TEST_F(LiveViewTest, live_off_gives_stills)
{
    bLive = false;
    liveOnScreen({ { kA, "A" } }, 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(opens(kA), 0);
    EXPECT_EQ(liveCells(), 0);
    // Switched off while playing: the camera leaves within a tick.
    bLive = true;
    liveOnScreen({ { kA, "A" } }, 1);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
    bLive = false;
    EXPECT_TRUE(waitFor([&] { return liveCells() == 0; }, 2500ms));
}

TEST_F(LiveViewTest, a_stall_keeps_the_last_frame_with_its_age_and_reconnects)
{
    liveOnScreen({ { kA, "Harbour" } }, 1);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
    std::uint64_t serialBefore;
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->stalled[kA] = true;
    }
    {
        std::this_thread::sleep_for(100ms);
        std::lock_guard<std::mutex> lock(live.mutex);
        serialBefore = live.cells.begin()->second.image->serial;
    }
    // Reconnected after the stall (2 s), the frame kept on screen.
    ASSERT_TRUE(waitFor([&] { return opens(kA) >= 2; }, 5000ms));
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        ASSERT_EQ(live.cells.size(), 1u);
        EXPECT_EQ(live.cells.begin()->second.image->serial, serialBefore);
    }
    auto record = cameraHealth().find(kA);
    ASSERT_TRUE(record.has_value());
    EXPECT_NE(record->lastMessage.find("no frames for 2 s; reconnecting"), std::string::npos) << record->lastMessage;
    EXPECT_EQ(record->consecutiveFailures, 1);
    // Frames again: motion returns.
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->stalled[kA] = false;
    }
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(live.mutex);
        return !live.cells.empty() && live.cells.begin()->second.image->serial != serialBefore;
    },
                        5000ms));
}

TEST_F(LiveViewTest, a_resolution_change_mid_stream_plays_on_in_the_same_cell)
{
    liveOnScreen({ { kStill, "Still" }, { kA, "A" } }, 2);
    ASSERT_TRUE(waitFor([&] { return cellAt(512, 0).has_value(); }));
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->width[kA] = 1920;
    }
    ASSERT_TRUE(waitFor([&] {
        auto c = cellAt(512, 0);
        return c && c->image->width == 1920 && c->image->height == 1080;
    }));
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->width[kA] = 32;
    }
    ASSERT_TRUE(waitFor([&] {
        auto c = cellAt(512, 0);
        return c && c->image->width == 32;
    }));
    auto c = cellAt(512, 0);
    EXPECT_EQ((c->w), 512);
    EXPECT_EQ((c->h), 384);
    EXPECT_EQ(opens(kA), 1);
    EXPECT_EQ(liveCells(), 1);
}

TEST_F(LiveViewTest, captions_say_live_then_the_age)
{
    EXPECT_EQ(liveCaptionText("Harbour", -1), "Harbour (live)");
    EXPECT_EQ(liveCaptionText("Harbour", 5), "Harbour (5 s old)");
    bShowCameraName = true;
    liveOnScreen({ { kA, "Harbour" } }, 1);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
    std::lock_guard<std::mutex> lock(live.mutex);
    const LiveShow& show = live.cells.begin()->second;
    ASSERT_TRUE(show.caption);
    // As the stills' captions: text halfway to white, a band halfway to
    // black behind it, and the rest see-through.
    int text = 0, band = 0, clear = 0;
    for (std::uint32_t p : show.caption->pixels) {
        unsigned a = p >> 24;
        text += a > 120 && a < 136 && (p & 0xff) > 250;
        band += a > 120 && a < 136 && (p & 0xff) < 5;
        clear += a == 0;
    }
    EXPECT_GT(text, 100);
    EXPECT_GT(band, text);
    EXPECT_GT(clear, 0);
}

// The URL caption over a live frame covers what a still's would on the
// same picture in the same place: the still's is drawn into a picture the
// size of the frame as it shows, the live one laid over an empty cell.
TEST_F(LiveViewTest, the_url_caption_is_masked_and_lies_where_a_stills_does)
{
    const std::string url = "rtsp://viewer:s3cret@127.0.0.1:1/a";
    struct Case {
        int grid;
        bool wideScreen; // 1024 x 576, which 16:9 frames fill; else 1024 x 768
    } cases[] = { { 1, false }, { 1, true }, { 2, false } };
    bShowCameraURL = true;
    bKeepAspectRatio = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grid) + (c.wideScreen ? " wide" : " 4:3"));
        giWidth = 1024;
        giHeight = c.wideScreen ? 576 : 768;
        liveOnScreen({ { url, "Harbour" } }, c.grid);
        ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
        LiveShow show;
        {
            std::lock_guard<std::mutex> lock(live.mutex);
            show = live.cells.begin()->second;
        }
        ASSERT_TRUE(show.urlCaption);
        ASSERT_TRUE(show.image);
        int size = c.grid > 1 ? 1 : (giHeight > 800 ? 3 : giHeight > 480 ? 2
                                                                         : 1);
        std::string masked = maskUserInfo(url.c_str());
        ASSERT_EQ(masked.find("s3cret"), std::string::npos);
        auto expected = drawLiveCaption(masked, size, show.w);
        ASSERT_TRUE(expected);
        EXPECT_EQ(show.urlCaption->pixels, expected->pixels) << "the masked URL, as stills draw it";

        // The still: the frame fitted to the cell, its URL drawn in.
        LiveFrameBox box = liveFrameBox(show.image->width, show.image->height, show.w, show.h, true);
        Bmp_Error_Code err = Bmp_Success;
        Image still(box.w, box.h, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        ASSERT_EQ(err, Bmp_Success);
        fontHandler->drawTextGamma(1, -2, size, &still, masked.c_str());
        // Rows touched by the still's caption, and by the live one.
        long stillTop = -1, stillBottom = -1, stillLeft = -1;
        for (long y = 0; y < box.h; ++y)
            for (long x = 0; x < box.w; ++x)
                if (still.GetPlane(0)->GetColumn(x)[y] > 0) {
                    stillTop = stillTop < 0 ? y : stillTop;
                    stillBottom = y;
                    stillLeft = stillLeft < 0 ? x : std::min(stillLeft, x);
                }
        long liveTop = -1, liveBottom = -1, liveLeft = -1;
        const LiveCaption& caption = *show.urlCaption;
        for (unsigned y = 0; y < caption.height; ++y)
            for (unsigned x = 0; x < caption.width; ++x)
                if ((caption.pixels[y * caption.width + x] & 0xff) > 0) { // the text, not the band
                    liveTop = liveTop < 0 ? long(y) : liveTop;
                    liveBottom = long(y);
                    liveLeft = liveLeft < 0 ? long(x) : std::min(liveLeft, long(x));
                }
        ASSERT_GE(stillTop, 0);
        ASSERT_GE(liveTop, 0);
        long cellX = show.x + box.x, cellY = show.y + box.y;
        EXPECT_EQ(show.urlCaptionY + liveTop, cellY + stillTop);
        EXPECT_EQ(show.urlCaptionY + liveBottom, cellY + stillBottom);
        EXPECT_EQ(show.urlCaptionX + liveLeft, cellX + stillLeft);
        stopLiveView();
    }
    // Off: no URL caption.
    bShowCameraURL = false;
    liveOnScreen({ { url, "Harbour" } }, 1);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 1; }));
    std::lock_guard<std::mutex> lock(live.mutex);
    EXPECT_FALSE(live.cells.begin()->second.urlCaption);
}

// HLS cameras play as stream cameras do: once their download was answered
// with a playlist, or by a playlist path until it answers otherwise; a
// still camera does not.
TEST_F(LiveViewTest, hls_cameras_play_live)
{
    const std::string named = "http://127.0.0.1:1/cam/live.M3U8?token=1";
    const std::string learnt = "https://127.0.0.1:1/stream";
    media::noteCameraAnswer(learnt, true);
    liveOnScreen({ { named, "A" }, { learnt, "B" }, { kStill, "Still" } }, 2);
    ASSERT_TRUE(waitFor([&] { return liveCells() == 2; }));
    EXPECT_EQ(liveCameraUrls(), (std::vector<std::string> { named, learnt }));
    // Answered with a picture since: a still camera again.
    media::noteCameraAnswer(learnt, false);
    liveOnScreen({ { named, "A" }, { learnt, "B" }, { kStill, "Still" } }, 2);
    EXPECT_EQ(liveCameraUrls(), (std::vector<std::string> { named }));
    EXPECT_FALSE(media::playsLive("ftp://127.0.0.1:1/live.m3u8"));
    // A playlist path that answered with a picture shows stills.
    media::noteCameraAnswer(named, false);
    EXPECT_FALSE(media::playsLive(named));
}

TEST_F(LiveViewTest, stop_returns_quickly_even_while_a_stream_opens)
{
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->openDelay = 3000ms;
    }
    liveOnScreen({ { kA, "A" }, { kB, "B" } }, 2);
    std::this_thread::sleep_for(100ms);
    auto start = std::chrono::steady_clock::now();
    stopLiveView();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(liveCells(), 0);
    EXPECT_TRUE(liveCameraUrls().empty());
}

TEST_F(LiveViewTest, a_camera_that_cannot_open_backs_off)
{
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->refuse[kA] = true;
    }
    liveOnScreen({ { kA, "A" } }, 1);
    std::this_thread::sleep_for(2500ms);
    // 0 s, 1 s, then 2 s later: three tries in 2.5 s at most.
    EXPECT_GE(opens(kA), 2);
    EXPECT_LE(opens(kA), 3);
    EXPECT_EQ(liveCells(), 0); // the still stays on screen
}

} // namespace
