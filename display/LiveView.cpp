#include "display/LiveView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "display/CameraHealth.h"
#include "display/DesktopWindow.h"
#include "display/LiveCaption.h"
#include "display/LiveFeed.h"
#include "display/LivePacer.h"
#include "display/LiveSettings.h"
#include "display/ScreenState.h"
#include "media/LiveCameras.h"
#include "media/StreamUrl.h"
#include "net/SaveURLToFile.h"
#include "net/UrlMask.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Frames stopped for this long: the stream counts as stalled.
constexpr auto kStallAfter = 2s;
// The connection and the first frame of a stream.
constexpr auto kOpenTime = 10s;
constexpr auto kFirstBackOff = 1s;
constexpr auto kLongestBackOff = 30s;
// What stopLiveView waits for a camera's thread before leaving it to end
// on its own (a helper that does not answer is ended by the media client).
constexpr auto kStopWait = 300ms;
// How far back a reconnected HLS camera's frames count as seen before; a
// jump further back is a camera that started again.
constexpr std::int64_t kReplayWindowMicros = 120'000'000;
// A stream opened as its camera's turn began waits this long for the
// camera's picture to reach the screen.
constexpr auto kPreparedFor = 40s;

std::mutex gOpenerMutex;
LiveFeedOpener gOpener;

std::int64_t micros(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

int captionSizeFor(long height)
{
    if (height > 800)
        return 3;
    if (height > 480)
        return 2;
    return 1;
}

// One camera playing: its own thread, from its start to its leaving the
// screen. Its cell may change while it plays (guarded by mutex).
class Session {
public:
    Session(int id, LiveCamera camera)
        : m_id(id)
        , m_camera(std::move(camera))
    {
    }

    int id() const { return m_id; }
    const std::string& url() const { return m_camera.url; }

    void place(int cell, int grid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (cell == m_cell && grid == m_grid)
            return;
        if (m_cell < 0)
            m_placedAt = Clock::now();
        m_cell = cell;
        m_grid = grid;
        // The frame on show moves at once, not at the next frame.
        if (m_last)
            republishLocked();
    }

    void start(std::shared_ptr<Session> self)
    {
        m_thread = std::thread([self] { self->run(); });
    }

    void requestStop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
    }

    // Joins within the wait, else lets the thread end on its own (it holds
    // its session alive).
    void finish(Clock::time_point until)
    {
        if (!m_thread.joinable())
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        bool ended = m_wake.wait_until(lock, until, [&] { return m_ended; });
        lock.unlock();
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
        if (DesktopWindow* window = desktopWindow())
            window->hideLive(m_id);
    }

    // Once a second while stalled: the age on the caption counts.
    void tick()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stalled && m_last && !m_stopping)
            republishLocked();
    }

private:
    bool stopping()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping || bExit || !bLive;
    }

    // Sleeps until t or a stop request; false on a stop.
    bool sleepUntil(Clock::time_point t)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, t, [&] { return m_stopping || bExit; });
        return !m_stopping && !bExit;
    }

    // The cell's size on the output, for the decoder's scaling: never more
    // than 1080p, never less than a quarter of it, so that a camera moving
    // between the grid and the single view plays on without a reconnect.
    void cellPixels(unsigned& w, unsigned& h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double scale = 1.0;
        if (DesktopWindow* window = desktopWindow())
            scale = window->outputScale();
        long g = std::max(1, m_grid);
        w = static_cast<unsigned>(std::clamp<double>(giWidth / g * scale, 480, 1920)) & ~1u;
        h = static_cast<unsigned>(std::clamp<double>(giHeight / g * scale, 270, 1080)) & ~1u;
    }

    std::string captionText() const
    {
        long age = -1;
        if (m_stalled)
            age = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_lastFrameAt).count());
        return liveCaptionText(m_camera.name, age);
    }

    void republishLocked()
    {
        DesktopWindow* window = desktopWindow();
        if (!window || m_stopping || m_cell < 0)
            return;
        long g = std::max(1, m_grid);
        long cellWidth = giWidth / g, cellHeight = giHeight / g;
        LiveShow show;
        show.image = m_last;
        show.x = cellWidth * (m_cell % g);
        show.y = cellHeight * (m_cell / g);
        show.w = cellWidth;
        show.h = cellHeight;
        show.keepAspect = g > 1 || bKeepAspectRatio;
        if (bShowCameraName) {
            std::string text = captionText();
            if (text != m_captionText || !m_caption || cellWidth != m_captionWidth) {
                m_caption = drawLiveCaption(text, g > 1 ? 1 : captionSizeFor(giHeight), cellWidth);
                m_captionText = text;
                m_captionWidth = cellWidth;
            }
            show.caption = m_caption;
        }
        show.captionX = show.x;
        show.captionY = show.y;
        if (bShowCameraURL)
            placeUrlCaption(show, g > 1 ? 1 : captionSizeFor(giHeight));
        window->showLive(m_id, show);
    }

    // The camera's URL, masked as on stills, two text rows above the foot
    // of the frame as it shows in its cell (letterboxed when it keeps its
    // shape), where a still's URL caption sits.
    void placeUrlCaption(LiveShow& show, int size)
    {
        if (!m_urlCaption || size != m_urlCaptionSize || show.w != m_urlCaptionWidth) {
            m_urlCaption = drawLiveCaption(maskUserInfo(m_camera.url.c_str()), size, show.w);
            m_urlCaptionSize = size;
            m_urlCaptionWidth = show.w;
        }
        if (!m_urlCaption || !m_last)
            return;
        LiveFrameBox box = liveFrameBox(m_last->width, m_last->height, show.w, show.h, show.keepAspect);
        show.urlCaption = m_urlCaption;
        show.urlCaptionX = show.x + box.x;
        // The caption's text is on its second row: its top is a row above.
        long textTop = box.y + box.h - 10 - 2 * 16 * size;
        show.urlCaptionY = show.y + std::max(0L, textTop - 16 * size);
    }

    void publish(std::shared_ptr<const LiveImage> image)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = std::move(image);
        republishLocked();
    }

    // A buffer neither the screen nor the layer holds; null when all are.
    std::shared_ptr<LiveImage> freeBuffer()
    {
        for (auto& b : m_buffers)
            if (b.use_count() == 1)
                return b;
        if (m_buffers.size() < 3)
            return m_buffers.emplace_back(std::make_shared<LiveImage>());
        return nullptr;
    }

    void noteStall(const std::string& why)
    {
        std::string masked = maskUserInfo(m_camera.url.c_str());
        Log::write(("Live: " + masked + ": " + why + "; reconnecting").c_str());
        std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        beginCameraRequest(m_camera.url, m_camera.name, now);
        DownloadReport report;
        report.result = SAVE_URL_RETRIEVE_FAILED;
        report.message = "Live stream stopped: " + why + "; reconnecting";
        report.start = now;
        report.end = now;
        endCameraRequest(m_camera.url, report);
    }

    void run()
    {
        auto backOff = Clock::duration(kFirstBackOff);
        double hz = 60.0;
        if (DesktopWindow* window = desktopWindow())
            hz = window->refreshRate();
        LivePacer pacer(hz);
        bool everShown = false;
        // An HLS camera reconnected lists the segments it had before when it
        // stalled: frames not newer than the last one shown are no motion.
        // (An RTSP stream's time stamps start afresh with each connection.)
        const bool resumes = !media::isStreamUrl(m_camera.url.c_str());
        std::int64_t lastShownPts = LivePacer::kNoTime;
        std::int64_t resumeAfter = LivePacer::kNoTime;
        while (!stopping()) {
            LiveFeedOpener opener;
            {
                std::lock_guard<std::mutex> lock(gOpenerMutex);
                opener = gOpener;
            }
            std::string why;
            std::unique_ptr<LiveFeed> feed;
            LiveFeedRequest request;
            request.url = m_camera.url;
            request.openDeadline = Clock::now() + kOpenTime;
            cellPixels(request.maxWidth, request.maxHeight);
            feed = opener ? opener(request, &why) : openMediaLiveFeed(request, &why);
            Clock::time_point openedAt = Clock::now();
            bool gotFrame = false;
            while (feed && !stopping()) {
                std::shared_ptr<LiveImage> buffer = freeBuffer();
                if (!buffer) {
                    // The screen still holds every buffer: let it take one.
                    sleepUntil(Clock::now() + 5ms);
                    continue;
                }
                LiveFeed::FrameInfo info;
                LiveFeed::Got got = feed->next(*buffer, info, 100ms);
                Clock::time_point now = Clock::now();
                if (got == LiveFeed::Got::Ended) {
                    why = feed->why();
                    break;
                }
                if (got == LiveFeed::Got::Nothing) {
                    Clock::time_point since = gotFrame ? m_lastFrameAt : openedAt;
                    if (gotFrame && now - since >= kStallAfter) {
                        why = "no frames for 2 s";
                        break;
                    }
                    if (!gotFrame && now - since >= kOpenTime) {
                        why = "no frame within 10 s";
                        break;
                    }
                    continue;
                }
                std::int64_t pts = info.ptsMicros == LiveFeed::kNoTime ? LivePacer::kNoTime : info.ptsMicros;
                if (resumeAfter != LivePacer::kNoTime && pts != LivePacer::kNoTime) {
                    if (pts <= resumeAfter && pts > resumeAfter - kReplayWindowMicros)
                        continue;
                    resumeAfter = LivePacer::kNoTime;
                }
                std::int64_t due = pacer.schedule(pts, info.arrivedMicros, micros(now), info.discontinuity);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_lastFrameAt = now;
                }
                gotFrame = true;
                if (due == LivePacer::kDrop)
                    continue;
                if (due > micros(now) && !sleepUntil(Clock::time_point(std::chrono::microseconds(due))))
                    break;
                pacer.shown(due);
                bool recovered;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    recovered = m_stalled;
                    m_stalled = false;
                }
                if (recovered)
                    Log::write(("Live: " + maskUserInfo(m_camera.url.c_str()) + ": frames again").c_str());
                if (!everShown) {
                    // Negative: the frame was there before the camera's
                    // picture (the stream was opened as its turn began).
                    Clock::time_point placed;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        placed = m_cell < 0 ? Clock::now() + 1h : m_placedAt;
                    }
                    if (placed <= Clock::now()) {
                        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - placed).count();
                        Log::write(("Live: " + maskUserInfo(m_camera.url.c_str()) + ": first frame " + std::to_string(ms)
                                    + " ms after it came on screen")
                                       .c_str());
                    } else {
                        Log::write(("Live: " + maskUserInfo(m_camera.url.c_str()) + ": first frame 0 ms after it came on screen (ready before it)").c_str());
                    }
                }
                everShown = true;
                backOff = kFirstBackOff;
                lastShownPts = pts;
                publish(buffer);
            }
            feed.reset(); // ends the play
            if (stopping())
                break;
            if (resumes && lastShownPts != LivePacer::kNoTime)
                resumeAfter = lastShownPts;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!everShown)
                    m_lastFrameAt = Clock::now();
                if (everShown && !m_stalled) {
                    m_stalled = true;
                    republishLocked();
                }
            }
            noteStall(why);
            if (!sleepUntil(Clock::now() + backOff))
                break;
            backOff = std::min<Clock::duration>(backOff * 2, kLongestBackOff);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_wake.notify_all();
    }

    const int m_id;
    const LiveCamera m_camera;
    Clock::time_point m_placedAt = Clock::now(); // guarded by m_mutex
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex:
    bool m_stopping = false;
    bool m_ended = false;
    bool m_stalled = false;
    int m_cell = -1; // not on screen yet: frames are kept, not shown
    int m_grid = 1;
    Clock::time_point m_lastFrameAt;
    std::shared_ptr<const LiveImage> m_last; // the frame on show
    std::shared_ptr<const LiveCaption> m_caption;
    std::string m_captionText;
    long m_captionWidth = 0;
    std::shared_ptr<const LiveCaption> m_urlCaption;
    int m_urlCaptionSize = 0;
    long m_urlCaptionWidth = 0;
    // The session thread's own:
    std::vector<std::shared_ptr<LiveImage>> m_buffers;
};

// The cameras playing, by URL; a ticker counts stalled cameras' ages.
class LiveCells {
public:
    ~LiveCells() = delete; // lives to the end of the process

    void onScreen(const std::vector<LiveCamera>& cameras, int grid)
    {
        std::vector<std::shared_ptr<Session>> ending;
        std::vector<std::string> playing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::map<std::string, std::shared_ptr<Session>> kept;
            int allowed = (bLive && !bExit) ? std::clamp(giLiveCells.load(), kMinLiveCells, kMaxLiveCells) : 0;
            int cells = grid * grid;
            for (int cell = 0; cell < int(cameras.size()) && cell < cells; ++cell) {
                const LiveCamera& c = cameras[std::size_t(cell)];
                if (int(kept.size()) >= allowed || !media::playsLive(c.url) || kept.count(c.url))
                    continue;
                std::shared_ptr<Session> session;
                auto it = m_sessions.find(c.url);
                auto ready = m_prepared.find(c.url);
                if (it != m_sessions.end()) {
                    session = it->second;
                    m_sessions.erase(it);
                } else if (ready != m_prepared.end()) {
                    session = ready->second.session;
                    m_prepared.erase(ready);
                    Log::write(("Live: " + maskUserInfo(c.url.c_str()) + " plays").c_str());
                } else {
                    session = std::make_shared<Session>(++m_nextId, c);
                    session->start(session);
                    Log::write(("Live: " + maskUserInfo(c.url.c_str()) + " plays").c_str());
                }
                session->place(cell, grid);
                kept[c.url] = session;
                playing.push_back(c.url);
            }
            for (auto& [url, session] : m_sessions)
                ending.push_back(session);
            m_sessions = std::move(kept);
            if (!m_sessions.empty() && !m_ticker.joinable())
                m_ticker = std::thread([this] { tickLoop(); });
            m_playing = playing;
        }
        endSessions(ending);
        noteLiveCameras(std::move(playing));
    }

    // A stream camera whose turn has begun: its stream opens now, beside
    // the grab of its still, so that both wait for the same keyframe and
    // motion follows the picture at once.
    void prepare(const LiveCamera& camera)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!bLive || bExit || m_sessions.count(camera.url) || m_prepared.count(camera.url)
                || int(m_prepared.size()) >= kMaxLiveCells)
                return;
            auto session = std::make_shared<Session>(++m_nextId, camera);
            session->start(session);
            m_prepared[camera.url] = { session, Clock::now() };
            if (!m_ticker.joinable())
                m_ticker = std::thread([this] { tickLoop(); });
        }
        Log::write(("Live: " + maskUserInfo(camera.url.c_str()) + " opens for its turn").c_str());
    }

    void stopAll()
    {
        std::vector<std::shared_ptr<Session>> ending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& [url, session] : m_sessions)
                ending.push_back(session);
            for (auto& [url, ready] : m_prepared)
                ending.push_back(ready.session);
            m_prepared.clear();
            m_sessions.clear();
            m_playing.clear();
        }
        endSessions(ending);
        noteLiveCameras({});
    }

    std::vector<std::string> playing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_playing;
    }

    static LiveCells& instance()
    {
        static LiveCells* cells = new LiveCells; // threads may outlive static destruction
        return *cells;
    }

private:
    LiveCells() = default;

    static void endSessions(const std::vector<std::shared_ptr<Session>>& ending)
    {
        for (auto& s : ending)
            s->requestStop();
        Clock::time_point until = Clock::now() + kStopWait;
        for (auto& s : ending)
            s->finish(until);
    }

    void tickLoop()
    {
        for (;;) {
            std::this_thread::sleep_for(1s);
            std::vector<std::shared_ptr<Session>> sessions, expired;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (auto& [url, session] : m_sessions)
                    sessions.push_back(session);
                // Opened for a turn whose picture never came (the grab
                // failed, or the camera went by): ended.
                for (auto it = m_prepared.begin(); it != m_prepared.end();) {
                    if (Clock::now() - it->second.since > kPreparedFor) {
                        expired.push_back(it->second.session);
                        it = m_prepared.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            endSessions(expired);
            for (auto& s : sessions)
                s->tick();
            // Live view switched off: the cameras leave at once, not at the
            // next picture.
            if (!bLive && !sessions.empty())
                stopAll();
        }
    }

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Session>> m_sessions;
    struct Prepared {
        std::shared_ptr<Session> session;
        Clock::time_point since;
    };
    std::map<std::string, Prepared> m_prepared;
    std::vector<std::string> m_playing;
    int m_nextId = 0;
    std::thread m_ticker;
};

} // namespace

void setLiveFeedOpener(LiveFeedOpener opener)
{
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    gOpener = std::move(opener);
}

void liveOnScreen(const std::vector<LiveCamera>& cameras, int grid)
{
    LiveCells::instance().onScreen(cameras, std::clamp(grid, 1, 4));
}

void stopLiveView() { LiveCells::instance().stopAll(); }

void liveTurnBegins(const LiveCamera& camera)
{
    if (media::playsLive(camera.url))
        LiveCells::instance().prepare(camera);
}

std::vector<std::string> liveCameraUrls() { return LiveCells::instance().playing(); }

LiveFrameBox liveFrameBox(unsigned frameWidth, unsigned frameHeight, long cellWidth, long cellHeight, bool keepAspect)
{
    LiveFrameBox box { 0, 0, cellWidth, cellHeight };
    if (!keepAspect || frameWidth == 0 || frameHeight == 0 || cellWidth <= 0 || cellHeight <= 0)
        return box;
    // Whole pixels, centred, as the screen letterboxes the frame.
    if (double(frameWidth) * cellHeight > double(frameHeight) * cellWidth) {
        box.h = std::max(1L, static_cast<long>(double(cellWidth) * frameHeight / frameWidth + 0.5));
        box.y = (cellHeight - box.h) / 2;
    } else {
        box.w = std::max(1L, static_cast<long>(double(cellHeight) * frameWidth / frameHeight + 0.5));
        box.x = (cellWidth - box.w) / 2;
    }
    return box;
}

std::string liveCaptionText(const std::string& name, long ageSeconds)
{
    if (ageSeconds < 0)
        return name + " (live)";
    return name + " (" + std::to_string(ageSeconds) + " s old)";
}
