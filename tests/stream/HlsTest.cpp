// HLS cameras through the one fetch every camera goes through: ffmpeg's
// segmenter writing 2-second segments behind a real nginx, and a scripted
// server for broken playlists.
#include "core/Log.h"
#include "display/CameraFetch.h"
#include "media/MediaClient.h"
#include "net/HTTPConnection.h"
#include "tests/stream/ScriptServer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The segment names of a playlist file, oldest first.
std::vector<std::string> segmentsOf(const std::string& playlist)
{
    std::vector<std::string> names;
    std::istringstream in(playlist);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    return names;
}

struct Fetch {
    int result = -1;
    std::string message;
    double seconds = 0;
};

Fetch fetch(const std::string& url, const std::string& file)
{
    Fetch f;
    char message[512];
    SaveURLDetails details;
    auto start = std::chrono::steady_clock::now();
    f.result = fetchCameraPicture(url.c_str(), file.c_str(), message, sizeof message, &details);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.message = message;
    return f;
}

class HlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int status = 0;
        runCommand("command -v ffmpeg >/dev/null", &status);
        if (!NginxServer::available() || status != 0)
            return;
        dir = new TempDir("vistaro-hls");
        std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        std::string vf = "drawtext=fontfile=" + font + ":text=%{n}:fontsize=64:x=20:y=20:box=1:fontcolor=white";
        std::vector<std::string> args = { "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                          "testsrc2=size=640x360:rate=25", "-vf", vf, "-c:v", "libx264", "-preset",
                                          "ultrafast", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-bf",
                                          "0", "-f", "hls", "-hls_time", "2", "-hls_list_size", "4", "-hls_flags",
                                          "temp_file", dir->file("live.m3u8") };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&writer, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
            writer = -1;
        dir->write("master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9000000,RESOLUTION=3840x2160\nnone.m3u8\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\nlive.m3u8\n");
        nginx = new NginxServer(dir->path(),
                                "types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
                                "location /plain/ { alias "
                                    + dir->path() + "/; types { } default_type text/plain; }\n");
        std::string error;
        if (!nginx->start(&error))
            ADD_FAILURE() << error;
        // Enough segments for an old and a new one.
        for (int i = 0; i < 300 && segmentsOf(readFile(dir->file("live.m3u8"))).size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    static void TearDownTestSuite()
    {
        if (writer > 0) {
            kill(writer, SIGTERM);
            waitpid(writer, nullptr, 0);
        }
        writer = -1;
        delete nginx;
        nginx = nullptr;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!nginx)
            GTEST_SKIP() << "nginx or ffmpeg is missing";
        Log::resetForTesting();
        Log::setDestination(out.file("vx.log").c_str());
        ASSERT_GE(segmentsOf(readFile(dir->file("live.m3u8"))).size(), 3u) << "the segmenter did not start";
    }

    void TearDown() override { Log::resetForTesting(); }

    static TempDir* dir;
    static NginxServer* nginx;
    static pid_t writer;
    TempDir out { "vistaro-hls-out" };
};

TempDir* HlsTest::dir = nullptr;
NginxServer* HlsTest::nginx = nullptr;
pid_t HlsTest::writer = -1;

TEST_F(HlsTest, PictureComesFromTheNewestSegment)
{
    for (const char* path : { "/live.m3u8", "/plain/live.m3u8", "/master.m3u8" }) {
        SCOPED_TRACE(path);
        std::vector<std::string> before = segmentsOf(readFile(dir->file("live.m3u8")));
        std::string file = out.file("tmp.0003.img");
        Fetch f = fetch(nginx->url(path), file);
        ASSERT_EQ(f.result, SAVE_URL_OK) << f.message;
        std::string jpeg = readFile(file);
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF) << "a picture, never the playlist";
        std::vector<std::string> after = segmentsOf(readFile(dir->file("live.m3u8")));

        // Which segment's first picture it is (each shows its frame number).
        auto shown = decodeFrames(file, "", 640, 360, 1);
        ASSERT_EQ(shown.size(), 1u);
        std::vector<std::string> candidates = before;
        for (const auto& s : after)
            if (std::find(candidates.begin(), candidates.end(), s) == candidates.end())
                candidates.push_back(s);
        double best = 0;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            auto first = decodeFrames(dir->file(candidates[i]), "", 640, 360, 1);
            double p = first.empty() ? 0 : psnr(shown[0], first[0]);
            if (p > best) {
                best = p;
                bestIndex = i;
            }
        }
        EXPECT_GE(best, 35.0);
        EXPECT_GE(bestIndex, before.size() - 1) << "from " << candidates[bestIndex] << ", the newest was "
                                                << before.back();
    }
}

// Plays url live until `frames` frames were taken or the time is up.
struct Played {
    std::vector<std::int64_t> stamps; // time stamps, microseconds
    std::vector<std::int64_t> decodedAt; // when each was written, nanoseconds
    std::set<unsigned> lumas; // the picture's middle
    std::uint32_t flags = 0; // of all frames
    bool ended = false;
    std::string message;
};

Played playLive(const std::string& url, std::size_t frames, int seconds)
{
    Played p;
    media::LiveStream live;
    std::string error;
    if (!live.start(url, {}, std::chrono::steady_clock::now() + std::chrono::seconds(10), &error)) {
        p.message = error;
        return p;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (p.stamps.size() < frames && std::chrono::steady_clock::now() < until && live.poll()) {
        pollfd fd { live.wakeFd(), POLLIN, 0 };
        ::poll(&fd, 1, 100);
        media::LiveStream::Frame frame;
        if (!live.takeNewest(&frame))
            continue;
        unsigned luma = frame.planes[0][frame.strides[0] * (frame.height / 2) + frame.width / 2];
        if (live.stillValid(frame)) {
            p.stamps.push_back(frame.ptsMicros);
            p.decodedAt.push_back(frame.decodedAtNanos);
            p.lumas.insert(luma);
            p.flags |= p.stamps.size() > 1 ? frame.flags : 0;
        }
    }
    p.ended = live.ended();
    if (p.ended)
        p.message = live.message();
    live.stop();
    return p;
}

// A live playlist plays on across its segments as the window slides: the
// time stamps run on, and the frames come at the stream's own pace, not in
// a burst per segment. Straight, and through a master playlist.
TEST_F(HlsTest, ALiveStreamPlaysAcrossSegmentsAtItsOwnPace)
{
    for (const char* path : { "/live.m3u8", "/master.m3u8" }) {
        SCOPED_TRACE(path);
        auto lines = [&] {
            std::string log = readFile(out.file("vx.log"));
            return std::count(log.begin(), log.end(), '\n');
        };
        long before = lines();
        // 150 frames at 25 a second: six seconds, three segments or more.
        Played p = playLive(nginx->url(path), 150, 30);
        // Each segment's reads are not told line by line, hour after hour.
        EXPECT_LT(lines() - before, 45);
        ASSERT_GE(p.stamps.size(), 150u) << p.message;
        EXPECT_FALSE(p.ended) << p.message;
        std::size_t backwards = 0;
        for (std::size_t i = 1; i < p.stamps.size(); ++i)
            backwards += p.stamps[i] <= p.stamps[i - 1];
        EXPECT_EQ(backwards, 0u) << "the time stamps run on across segments";
        EXPECT_EQ(p.flags & media::kFrameDiscontinuity, 0u);
        double streamSeconds = (p.stamps.back() - p.stamps.front()) / 1e6;
        double wallSeconds = (p.decodedAt.back() - p.decodedAt.front()) / 1e9;
        EXPECT_GT(streamSeconds, 5.0);
        EXPECT_NEAR(wallSeconds, streamSeconds, 0.7) << "paced to the time stamps";
        // No second of the play holds more than its share of frames.
        for (std::size_t i = 0; i + 50 < p.decodedAt.size(); i += 25)
            EXPECT_GT(p.decodedAt[i + 50] - p.decodedAt[i], 1'400'000'000) << "frame " << i;
        EXPECT_GT(p.lumas.size(), 5u) << "the picture moves";
    }
    EXPECT_TRUE(media::helperPids().empty()) << "a live stream's helper ends with it";
}

class HlsFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log::resetForTesting();
        Log::setDestination(dir.file("vx.log").c_str());
        saved = HTTPConnection::iDownloadTimeout.load();
        HTTPConnection::iDownloadTimeout = kTimeout;
        ASSERT_TRUE(server.start([this](FaultServer::Peer& peer, const std::string& request) { serve(peer, request); }));
    }
    void TearDown() override
    {
        server.stop();
        HTTPConnection::iDownloadTimeout = saved;
        Log::resetForTesting();
    }

    void serve(FaultServer::Peer& peer, const std::string& request)
    {
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        auto reply = [&](const std::string& type, const std::string& body) {
            peer.send("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
                      + "\r\n\r\n" + body);
        };
        const std::string m3u8 = "application/vnd.apple.mpegurl";
        if (path == "/many.m3u8") {
            std::string body = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
            for (int i = 0; i < 100000; ++i)
                body += "#EXTINF:2.0,\nsegment" + std::to_string(i) + ".ts\n";
            reply(m3u8, body);
        } else if (path == "/self.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\nself.m3u8\n");
        } else if (path == "/selfmaster.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nselfmaster.m3u8\n");
        } else if (path == "/loop.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\nloop.ts\n");
        } else if (path == "/loop.ts") {
            reply("video/mp2t", "#EXTM3U\n#EXTINF:2.0,\nloop.ts\n");
        } else if (path == "/endless.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\nendless.ts\n");
        } else if (path == "/endless.ts") {
            peer.send("HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\n\r\nG");
            while (peer.pause(50) && peer.send(std::string(188, 'G')))
                ;
        } else if (path == "/text.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\ntext.ts\n");
        } else if (path == "/text.ts") {
            reply("video/mp2t", "this is no video at all");
        } else if (path == "/schemes.m3u8" || path == "/js.m3u8" || path == "/concat.m3u8") {
            const char* link = path == "/schemes.m3u8" ? "data:video/mp2t;base64,R0dH"
                : path == "/js.m3u8"                   ? "javascript:alert(1)"
                                                       : "concat:a.ts|b.ts";
            reply(m3u8, std::string("#EXTM3U\n#EXTINF:2.0,\n") + link + "\n");
        } else if (path == "/spaced.m3u8") {
            reply(m3u8, " #EXTM3U\n#EXTINF:2.0,\ngone.ts\n");
        } else if (path == "/big.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\nbig.ts\n");
        } else if (path == "/big.ts") {
            peer.send("HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1073741824\r\n\r\n");
            std::string chunk(65536, 'G');
            for (int i = 0; i < 1024 && peer.send(chunk); ++i)
                ;
        } else if (path == "/gone.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:2.0,\ngone.ts\n");
        } else {
            peer.send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    static constexpr int kTimeout = 4;
    int saved = 30;
    FaultServer server;
    TempDir dir { "vistaro-hls-fault" };
};

TEST_F(HlsFaultTest, BrokenPlaylistsGiveAClearErrorWithinTheTimeOutAndKeepTheLastPicture)
{
    struct Case {
        const char* path;
        const char* message;
        Fetch fetch;
    };
    std::vector<Case> cases = {
        { "/many.m3u8", "playlist too large", {} },
        { "/self.m3u8", "the playlist points to itself", {} },
        { "/selfmaster.m3u8", "the playlist points to itself", {} },
        { "/loop.m3u8", "the playlist points to itself", {} },
        { "/endless.m3u8", "Grew tired waiting for data", {} },
        { "/text.m3u8", "the newest segment is no MPEG-TS or MP4 video", {} },
        { "/gone.m3u8", "HTTP 404", {} },
        { "/schemes.m3u8", "the playlist links to a data: address; only http and https are taken", {} },
        { "/js.m3u8", "the playlist links to a javascript: address", {} },
        { "/concat.m3u8", "the playlist links to a concat: address", {} },
        // Found as a playlist, and read as one: its segment is asked for.
        { "/spaced.m3u8", "HTTP 404", {} },
        { "/big.m3u8", "larger than 32 MiB", {} },
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string name = "tmp." + std::to_string(i) + ".img";
        ASSERT_TRUE(dir.write(name, "previous picture"));
        threads.emplace_back([&, i, name] { cases[i].fetch = fetch(server.url(cases[i].path), dir.file(name)); });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        EXPECT_NE(c.fetch.result, SAVE_URL_OK);
        EXPECT_NE(c.fetch.result, SAVE_URL_PLAYLIST);
        EXPECT_NE(c.fetch.message.find(c.message), std::string::npos) << c.fetch.message;
        EXPECT_LT(c.fetch.seconds, kTimeout + 10) << c.fetch.message;
        EXPECT_EQ(readFile(dir.file("tmp." + std::to_string(i) + ".img")), "previous picture");
    }
}

} // namespace

// Live playlists of a scripted server, its segments cut once by ffmpeg
// (two of a second, 25 frames each), listed in a window that slides by a
// segment a second: hostile turns mid-play, sign-ins and segments that
// start their time stamps again.
class HlsLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int status = 0;
        runCommand("command -v ffmpeg >/dev/null", &status);
        if (status != 0)
            return;
        segments = new TempDir("vistaro-hls-live");
        runCommand("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=320x180:rate=25 -t 2 -c:v libx264 "
                   "-preset ultrafast -g 25 -bf 0 -f segment -segment_time 1 -segment_format mpegts "
                       + segments->file("seg%d.ts"),
                   &status);
        if (status != 0 || readFile(segments->file("seg1.ts")).empty()) {
            delete segments;
            segments = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete segments;
        segments = nullptr;
    }

    void SetUp() override
    {
        if (!segments)
            GTEST_SKIP() << "ffmpeg is missing";
        Log::resetForTesting();
        Log::setDestination(dir.file("vx.log").c_str());
        // The other first: the server's playlists name it.
        ASSERT_TRUE(other.start([](FaultServer::Peer& peer, const std::string&) {
            peer.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
        }));
        ASSERT_TRUE(server.start([this](FaultServer::Peer& peer, const std::string& request) { serve(peer, request); }));
    }
    void TearDown() override
    {
        server.stop();
        other.stop();
        Log::resetForTesting();
    }

    // The window now: three segments, numbered by the seconds since the
    // start; a hostile playlist turns hostile after two seconds.
    std::string playlist(const std::string& name)
    {
        long long now = (nowNanos() - started.load()) / 1'000'000'000;
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:"
            + std::to_string(now) + "\n";
        for (long long n = now; n < now + 3; ++n) {
            // Both segments again and again: time stamps go back at each
            // first one, as a camera's do when it starts again.
            if (n % 2 == 0 && n > 0)
                text += "#EXT-X-DISCONTINUITY\n";
            text += "#EXTINF:1.0,\n";
            if (now >= 2 && n == now + 2 && name != "loop") {
                if (name == "data")
                    text += "data:video/mp2t;base64,R0dH\n";
                else if (name == "file")
                    text += "file:///etc/passwd\n";
                else if (name == "big")
                    text += "big.ts\n";
                else if (name == "other")
                    text += other.url("/seg0.ts") + "\n";
                continue;
            }
            text += "seg" + std::to_string(n % 2) + ".ts\n";
        }
        return text;
    }

    void serve(FaultServer::Peer& peer, const std::string& request)
    {
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        auto reply = [&](const std::string& type, const std::string& body) {
            peer.send("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
                      + "\r\n\r\n" + body);
        };
        // Everything under /secure/ asks for a sign-in.
        bool secure = path.compare(0, 8, "/secure/") == 0;
        if (secure && request.find("Authorization: Basic dmlld2VyOnMzY3JldA==") == std::string::npos) {
            peer.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (secure)
            path.erase(0, 7);
        const std::string m3u8 = "application/vnd.apple.mpegurl";
        if (path == "/garbage.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ngarbage.ts\n#EXTINF:1,\ngarbage.ts\n");
        } else if (path == "/garbage.ts") {
            reply("video/mp2t", std::string(188 * 64, 'G'));

        } else if (path == "/encrypted.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1,\nseg0.ts\n");
        } else if (path == "/self.m3u8") {
            reply(m3u8, "#EXTM3U\n#EXTINF:1,\nself.m3u8\n");
        } else if (path == "/picture.m3u8") {
            reply("image/jpeg", "\xFF\xD8\xFF\xE0 no playlist");
        } else if (path.size() > 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0) {
            reply(m3u8, playlist(path.substr(1, path.size() - 6)));
        } else if (path == "/seg0.ts" || path == "/seg1.ts") {
            reply("video/mp2t", readFile(segments->file(path.substr(1))));
        } else if (path == "/big.ts") {
            peer.send("HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1073741824\r\n\r\n");
            std::string chunk(65536, 'G');
            for (int i = 0; i < 1024 && peer.send(chunk); ++i)
                ;
        } else {
            peer.send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    static TempDir* segments;
    static long long nowNanos()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // When the window began; the server's threads read it.
    std::atomic<long long> started { nowNanos() };
    FaultServer server;
    FaultServer other;
    TempDir dir { "vistaro-hls-live-out" };
};

TempDir* HlsLiveTest::segments = nullptr;

TEST_F(HlsLiveTest, SegmentsThatStartTheirTimeStampsAgainPlayOn)
{
    // Five seconds: the time stamps start again twice.
    Played p = playLive(server.url("/loop.m3u8"), 125, 20);
    ASSERT_GE(p.stamps.size(), 125u) << p.message;
    EXPECT_NE(p.flags & media::kFrameDiscontinuity, 0u) << "each new start is told";
    std::size_t backwards = 0;
    for (std::size_t i = 1; i < p.stamps.size(); ++i)
        backwards += p.stamps[i] < p.stamps[i - 1];
    EXPECT_GE(backwards, 1u);
    double wallSeconds = (p.decodedAt.back() - p.decodedAt.front()) / 1e9;
    EXPECT_NEAR(wallSeconds, 5.0, 1.0) << "paced through every new start";
}

TEST_F(HlsLiveTest, APlaylistTurningHostileMidPlayEndsWithTheReason)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        { "data", "the playlist links to a data: address; only http and https are taken" },
        { "file", "the playlist links to a file: address" },
        { "big", "the playlist's part is larger than 32 MiB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started = nowNanos();
        Played p = playLive(server.url("/" + std::string(c.name) + ".m3u8"), 100000, 20);
        EXPECT_GE(p.stamps.size(), 25u) << "it played before: " << p.message;
        ASSERT_TRUE(p.ended);
        EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
    }
}

TEST_F(HlsLiveTest, APlaylistThatCannotPlayEndsAtOnceWithTheReason)
{
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        // Packets of nothing (or no video at all): the opening's deadline.
        { "/garbage.m3u8", "no picture in the stream's segments within the time-out" },
        { "/encrypted.m3u8", "encrypted HLS streams are not supported" },
        { "/self.m3u8", "the playlist points to itself" },
        { "/picture.m3u8", "the camera's answer is no HLS playlist" },
        { "/nothing.ts", "HTTP 404" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto start = std::chrono::steady_clock::now();
        Played p = playLive(server.url(c.path), 1, 20);
        EXPECT_TRUE(p.stamps.empty());
        ASSERT_TRUE(p.ended);
        EXPECT_FALSE(p.message.empty());
        EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12)) << p.message;
    }
}

TEST_F(HlsLiveTest, ASignInGoesToItsOwnHostOnly)
{
    std::string url = server.url("/secure/other.m3u8");
    url.insert(url.find("://") + 3, "viewer:s3cret@");
    Played p = playLive(url, 100000, 20);
    EXPECT_GE(p.stamps.size(), 25u) << "the camera's own segments play: " << p.message;
    ASSERT_TRUE(p.ended);
    EXPECT_NE(p.message.find("HTTP 401"), std::string::npos) << p.message;
    ASSERT_FALSE(other.requests().empty()) << "the other host was asked";
    for (const std::string& request : other.requests())
        EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    EXPECT_EQ(readFile(dir.file("vx.log")).find("s3cret"), std::string::npos);
}
