// Grabbing pictures from real RTSP servers on loopback: GStreamer's server
// fed by ffmpeg (clients join mid keyframe interval), and a scripted peer
// playing broken cameras.
#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/PictureSignature.h"
#include "media/MediaClient.h"
#include "media/StreamUrl.h"
#include "net/HTTPConnection.h"
#include "tests/stream/ScriptServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kScripts = VISTARO_STREAM_SCRIPTS;

struct Grab {
    int result = -1;
    std::string message;
    SaveURLDetails details;
    double seconds = 0;
};

Grab grab(const std::string& url, const std::string& file, int timeoutSeconds = 20)
{
    Grab g;
    char message[512];
    auto start = std::chrono::steady_clock::now();
    g.result = media::grabStreamPicture(url.c_str(), file.c_str(), message, sizeof message, &g.details,
                                        start + std::chrono::seconds(timeoutSeconds));
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g.message = message;
    return g;
}

class RtspTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!gstreamerRtspAvailable())
            return;
        record = new TempDir("vistaro-rtsp-record");
        server = new ScriptServer();
        std::string error;
        if (!server->start(std::string(kScripts) + "/rtsp_server.py", { "--record", record->path() }, 30000, &error)) {
            ADD_FAILURE() << error;
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete record;
        record = nullptr;
    }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "GStreamer's RTSP server (python3-gi) or ffmpeg is missing";
        Log::resetForTesting();
        Log::setDestination(dir.file("vx.log").c_str());
        bExit = false;
    }
    void TearDown() override { Log::resetForTesting(); }

    static std::string url(const std::string& mount) { return "rtsp://127.0.0.1:" + std::to_string(server->ports()[0]) + mount; }
    static std::string secureUrl(const std::string& userInfo)
    {
        return "rtsp://" + userInfo + "127.0.0.1:" + std::to_string(server->ports()[1]) + "/secure";
    }

    static ScriptServer* server;
    static TempDir* record;
    TempDir dir { "vistaro-rtsp" };
};

ScriptServer* RtspTest::server = nullptr;
TempDir* RtspTest::record = nullptr;

// The best match of a picture among the keyframes of the last seconds of a
// recording (its tail, cut at a transport packet), in dB.
double bestKeyframeMatch(const std::string& picture, const std::string& recording, int width, int height,
                         const std::string& scratch)
{
    auto shown = decodeFrames(picture, "", width, height, 1);
    std::string all = readFile(recording);
    constexpr std::size_t kTail = 188 * 24000; // some 18 s at the feed's rate
    std::size_t from = all.size() > kTail ? (all.size() - kTail) / 188 * 188 : 0;
    std::ofstream(scratch, std::ios::binary) << all.substr(from);
    if (shown.empty())
        return 0;
    double best = 0;
    for (const auto& key : decodeFrames(scratch, "-skip_frame nokey", width, height, 20))
        best = std::max(best, psnr(shown[0], key));
    return best;
}

TEST_F(RtspTest, EachCodecGivesAPictureOfItsStream)
{
    struct Case {
        const char* mount;
        int width, height;
        const char* recording; // keyframes to match, or null
    } cases[] = {
        { "/h264", 1280, 720, "h264.ts" },
        { "/h265", 1280, 720, "h265.ts" },
        { "/h264#transport=udp", 1280, 720, "h264.ts" },
        { "/mjpeg", 640, 480, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount);
        std::string file = dir.file("tmp.0001.img");
        Grab g = grab(url(c.mount), file);
        ASSERT_EQ(g.result, SAVE_URL_OK) << g.message;
        EXPECT_NE(g.message.find("OK"), std::string::npos) << g.message;
        std::string jpeg = readFile(file);
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
        EXPECT_TRUE(isPictureSignature(g.details.pictureSignature));
        std::string size = runCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'");
        EXPECT_EQ(size, std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
        if (c.recording) {
            // The very keyframe the stream sent, decoded by the ffmpeg
            // command line from the encoder's own recording.
            // The recording may not hold the newest keyframe yet: it is
            // written through the muxer's buffers.
            double best = 0;
            for (int attempt = 0; attempt < 20 && best < 35.0; ++attempt) {
                if (attempt > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                best = bestKeyframeMatch(file, record->file(c.recording), c.width, c.height, dir.file("tail.ts"));
            }
            EXPECT_GE(best, 35.0);
        }
    }
}

TEST_F(RtspTest, DigestSignIn)
{
    std::string file = dir.file("tmp.0002.img");
    Grab ok = grab(secureUrl("viewer:s3cret@"), file);
    ASSERT_EQ(ok.result, SAVE_URL_OK) << ok.message;
    std::string before = readFile(file);

    for (const char* userInfo : { "viewer:wrong@", "" }) {
        SCOPED_TRACE(userInfo);
        Grab refused = grab(secureUrl(userInfo), file);
        EXPECT_EQ(refused.result, SAVE_URL_RETRIEVE_FAILED);
        EXPECT_EQ(refused.message, "sign-in refused");
        EXPECT_EQ(readFile(file), before) << "a refused grab leaves the last picture";
    }
    std::string log = readFile(dir.file("vx.log"));
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    EXPECT_NE(log.find("viewer:***@"), std::string::npos) << log;
}

TEST_F(RtspTest, StillSceneGrabsLookAlikeAndAMovingOneDoesNot)
{
    Grab a = grab(url("/still"), dir.file("a.img"));
    Grab b = grab(url("/still"), dir.file("b.img"));
    ASSERT_EQ(a.result, SAVE_URL_OK) << a.message;
    ASSERT_EQ(b.result, SAVE_URL_OK) << b.message;
    EXPECT_NE(readFile(dir.file("a.img")), readFile(dir.file("b.img"))) << "noise makes the bytes differ";
    EXPECT_TRUE(picturesAlike(a.details.pictureSignature, b.details.pictureSignature));

    Grab c = grab(url("/h264"), dir.file("c.img"));
    // The next keyframe is a new picture: the pattern has moved on.
    Grab d;
    do
        d = grab(url("/h264"), dir.file("d.img"));
    while (d.result == SAVE_URL_OK && readFile(dir.file("d.img")) == readFile(dir.file("c.img")));
    ASSERT_EQ(c.result, SAVE_URL_OK) << c.message;
    ASSERT_EQ(d.result, SAVE_URL_OK) << d.message;
    EXPECT_FALSE(picturesAlike(c.details.pictureSignature, d.details.pictureSignature));
}

TEST_F(RtspTest, ExitEndsAGrabAtOnce)
{
    // A grab that could wait the whole time-out for its keyframe.
    ScriptServer faults;
    std::string error;
    ASSERT_TRUE(faults.start(std::string(kScripts) + "/rtsp_fault_server.py", {}, 10000, &error)) << error;
    std::string target = "rtsp://127.0.0.1:" + std::to_string(faults.ports()[0]) + "/nokey";
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        bExit = true;
    });
    Grab g = grab(target, dir.file("x.img"), 60);
    stopper.join();
    bExit = false;
    EXPECT_EQ(g.result, SAVE_URL_RETRIEVE_FAILED);
    EXPECT_EQ(g.message, "stopped: the viewer is closing");
    EXPECT_LT(g.seconds, 30) << "long before the time-out";
}

TEST_F(RtspTest, ALiveStreamFillsTheRingAtItsOwnRateUntilStopped)
{
    struct Case {
        std::uint32_t maxWidth, maxHeight, width, height;
    } cases[] = {
        { 1920, 1080, 1280, 720 }, // as it comes
        { 640, 480, 640, 360 }, // scaled down to fit, its shape kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        media::LiveStream live;
        media::LiveStream::Options options;
        options.maxWidth = c.maxWidth;
        options.maxHeight = c.maxHeight;
        std::string error;
        ASSERT_TRUE(live.start(url("/h264"), options, std::chrono::steady_clock::now() + std::chrono::seconds(15), &error))
            << error;
        std::vector<std::int64_t> stamps;
        std::set<unsigned> lumas;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stamps.size() < 30 && std::chrono::steady_clock::now() < until && live.poll()) {
            pollfd p { live.wakeFd(), POLLIN, 0 };
            ::poll(&p, 1, 100);
            media::LiveStream::Frame frame;
            if (!live.takeNewest(&frame))
                continue;
            EXPECT_EQ(frame.slot->width, c.width);
            EXPECT_EQ(frame.slot->height, c.height);
            EXPECT_EQ(frame.slot->format, static_cast<std::uint32_t>(media::PixelFormat::I420));
            unsigned luma = frame.planes[0][frame.slot->strides[0] * (c.height / 2) + c.width / 2];
            if (live.stillValid(frame)) {
                stamps.push_back(frame.slot->ptsMicros);
                lumas.insert(luma);
            }
        }
        ASSERT_GE(stamps.size(), 30u) << live.message();
        for (std::size_t i = 1; i < stamps.size(); ++i)
            EXPECT_GT(stamps[i], stamps[i - 1]) << "frames in their order, each newer";
        // 30 frames at 25 a second span more than a second of the stream.
        EXPECT_GT(stamps.back() - stamps.front(), 1000000);
        EXPECT_GT(lumas.size(), 1u) << "the pattern moves";
        live.stop();
        EXPECT_TRUE(live.ended());
        EXPECT_EQ(live.message(), "stopped");
    }
    EXPECT_TRUE(media::helperPids().empty()) << "a live stream's helper ends with it";
}

TEST_F(RtspTest, ALiveStreamThatFailsSaysWhyInTheRing)
{
    media::LiveStream live;
    std::string error;
    ASSERT_TRUE(live.start(url("/nosuchmount"), {}, std::chrono::steady_clock::now() + std::chrono::seconds(10), &error));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (live.poll() && std::chrono::steady_clock::now() < until) {
        pollfd p { live.wakeFd(), POLLIN, 0 };
        ::poll(&p, 1, 100);
    }
    EXPECT_TRUE(live.ended());
    EXPECT_EQ(live.result(), SAVE_URL_RETRIEVE_FAILED);
    EXPECT_EQ(live.message(), "no such stream (404)");
}

class RtspFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log::resetForTesting();
        Log::setDestination(dir.file("vx.log").c_str());
        std::string error;
        if (!server.start(std::string(kScripts) + "/rtsp_fault_server.py", {}, 10000, &error))
            GTEST_SKIP() << error;
    }
    void TearDown() override { Log::resetForTesting(); }
    std::string url(const std::string& path) const
    {
        return "rtsp://127.0.0.1:" + std::to_string(server.ports()[0]) + path;
    }
    ScriptServer server;
    TempDir dir { "vistaro-rtsp-fault" };
};

// This process's resident size, KiB (the viewer's side of a grab).
long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The resident size of a process, KiB, or 0 once it is gone.
long residentOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The peak resident size of a process, KiB, or 0 once it is gone.
long peakKiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return 0;
}

TEST_F(RtspFaultTest, HostileStreamsEndEarlyWithTheReasonAndCostTheViewerNothing)
{
    // A long time-out: each case must end on its own bound, well before.
    constexpr int kTimeout = 25;
    struct Case {
        const char* path;
        std::vector<const char*> messages; // one of these is part of the message
        double seconds; // at most
    } cases[] = {
        { "/endlesskey", { "more memory than a grab may use", "undecodable" }, 8 },
        { "/endlessslices", { "more memory than a grab may use", "undecodable" }, 8 },
        { "/endlessmjpeg", { "more memory than a grab may use", "undecodable" }, 8 },
        { "/garbagefast", { "undecodable", "more memory than a grab may use" }, 8 },
        { "/hugedescribe", { "more memory than a grab may use", "the camera's RTSP answer is broken" }, 8 },
        { "/redirectloop", { "too many redirects (more than 5)" }, 8 },
    };
    // Warm: the first helper's start-up is not the grab's cost.
    grab(url("/mpeg4"), dir.file("warm.img"), kTimeout);
    long before = residentKiB();
    ASSERT_EQ(media::helperPids().size(), 1u);
    long helperBase = residentOf(media::helperPids()[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(dir.write("tmp.img", "previous picture"));
        // The helpers' resident size while the grab runs, every 5 ms.
        std::atomic<bool> grabbing { true };
        std::atomic<long> helperPeak { 0 };
        std::thread watcher([&] {
            while (grabbing) {
                for (int pid : media::helperPids())
                    helperPeak = std::max(helperPeak.load(), residentOf(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        Grab g = grab(url(c.path), dir.file("tmp.img"), kTimeout);
        grabbing = false;
        watcher.join();
#ifndef VISTARO_SANITIZED
        // The grab's bound (64 MiB beside a picture it never had), with
        // what can arrive between two of the helper's checks.
        EXPECT_LT(helperPeak - helperBase, (64 + 24) * 1024) << "KiB beyond the helper's own";
#endif
        EXPECT_EQ(g.result, SAVE_URL_RETRIEVE_FAILED);
        bool named = false;
        for (const char* m : c.messages)
            named = named || g.message.find(m) != std::string::npos;
        EXPECT_TRUE(named) << g.message << "\n"
                           << readFile(dir.file("vx.log"));
        EXPECT_LT(g.seconds, c.seconds) << g.message;
        EXPECT_EQ(readFile(dir.file("tmp.img")), "previous picture");
        // A helper still running kept within the grab's bound (under the
        // sanitizers their shadow memory alone is larger).
#ifndef VISTARO_SANITIZED
        for (int pid : media::helperPids())
            EXPECT_LT(peakKiB(pid), 400 * 1024) << "helper " << pid;
#endif
    }
    // The viewer's side held nothing of it (beside what the sanitizers
    // keep of freed memory).
#ifdef VISTARO_SANITIZED
    EXPECT_LT(residentKiB() - before, 32 * 1024);
#else
    EXPECT_LT(residentKiB() - before, 8 * 1024);
#endif
}

TEST_F(RtspFaultTest, AStreamOfTheLargestPicturesTakesNothingFromTheOtherCameras)
{
    // 8192x8144 announced inside the stream: within the size limit, so
    // the grab waits for a keyframe it can decode, in a helper of its own,
    // counted against nothing of the viewer's.
    long before = residentKiB();
    Grab big;
    std::thread waiting([&] { big = grab(url("/bigstream"), dir.file("big.img"), 6); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Grab other = grab(url("/mpeg4"), dir.file("other.img"), 6);
    EXPECT_EQ(other.message, "stream codec mpeg4 is not supported");
    EXPECT_LT(other.seconds, 3);
    waiting.join();
    EXPECT_EQ(big.result, SAVE_URL_RETRIEVE_FAILED);
    EXPECT_LT(big.seconds, 6 + 3) << big.message;
#ifndef VISTARO_SANITIZED
    EXPECT_LT(residentKiB() - before, 8 * 1024);
#endif
}

TEST_F(RtspFaultTest, ASignInNeverFollowsARedirectToAnotherHost)
{
    std::string log = dir.file("other.log");
    ScriptServer logged;
    std::string error;
    ASSERT_TRUE(logged.start(std::string(kScripts) + "/rtsp_fault_server.py", { "--log", log }, 10000, &error))
        << error;
    std::string camera = "rtsp://admin:s3cret@127.0.0.1:" + std::to_string(logged.ports()[0]) + "/redirectother";
    Grab g = grab(camera, dir.file("x.img"), 10);
    EXPECT_EQ(g.result, SAVE_URL_RETRIEVE_FAILED);
    EXPECT_EQ(g.message, "the camera redirected to another host; its sign-in is sent to its own host only");
    EXPECT_EQ(readFile(log).find("auth"), std::string::npos) << readFile(log);

    // Without a sign-in the redirect is followed (the other host answers;
    // its stream has no picture, but it was asked).
    Grab open = grab("rtsp://127.0.0.1:" + std::to_string(logged.ports()[0]) + "/redirectother", dir.file("y.img"), 4);
    EXPECT_NE(readFile(log).find("DESCRIBE"), std::string::npos) << open.message;
    EXPECT_EQ(readFile(log).find("auth"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("vx.log")).find("s3cret"), std::string::npos);
}

// The media process failing every way it can: each ends as the camera's
// error, and the next grab gets a fresh helper that works.
class MediaHelperTest : public RtspFaultTest {
protected:
    void TearDown() override
    {
        media::endAllHelpers();
        unsetenv("VISTARO_MEDIA_FAULT");
        RtspFaultTest::TearDown();
    }
    // Helpers started from now on meet the fault for URLs holding text.
    static void orderFault(const std::string& kind, const std::string& text = "/fault")
    {
        media::endAllHelpers();
        setenv("VISTARO_MEDIA_FAULT", (kind + "@" + text).c_str(), 1);
    }
};

TEST_F(MediaHelperTest, EveryWayAHelperFailsIsTheCamerasErrorAndTheNextGrabWorks)
{
    struct Case {
        const char* fault;
        const char* message;
    } cases[] = {
        { "crash", "the stream reader stopped: signal 11" },
        { "abort", "the stream reader stopped: signal 6" },
        { "execve", "the stream reader stopped: signal 31" }, // a forbidden system call
#ifndef VISTARO_SANITIZED // (the sanitizers' reports are files it may write)
        { "write", "the stream reader stopped: signal 31" }, // opening a file for writing
#endif
        { "garbage", "the stream reader stopped: a malformed answer" },
        { "hang", "no answer from the camera within the time-out (the stream reader was ended)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        orderFault(c.fault);
        Grab failed = grab(url("/fault/mpeg4"), dir.file("x.img"), 3);
        EXPECT_EQ(failed.result, SAVE_URL_RETRIEVE_FAILED);
        EXPECT_EQ(failed.message.compare(0, std::strlen(c.message), c.message), 0) << failed.message;
        EXPECT_LT(failed.seconds, 3 + 4);
        EXPECT_TRUE(media::helperPids().empty()) << "the failed helper is gone";
        // The next camera is read by a new helper, as it always was.
        Grab next = grab(url("/mpeg4"), dir.file("y.img"), 5);
        EXPECT_EQ(next.message, "stream codec mpeg4 is not supported");
    }
#ifndef VISTARO_SANITIZED
    EXPECT_EQ(access("/tmp/vistaro-media-forbidden", F_OK), -1);
#endif
}

TEST_F(MediaHelperTest, AnIdleHelperServesTheNextStreamAndEndsAfterItsIdleTime)
{
    media::setHelperIdleTime(std::chrono::milliseconds(1500));
    grab(url("/mpeg4"), dir.file("x.img"), 5);
    std::vector<int> first = media::helperPids();
    ASSERT_EQ(first.size(), 1u);
    grab(url("/mpeg4"), dir.file("x.img"), 5);
    EXPECT_EQ(media::helperPids(), first) << "the same helper, kept between streams";
    for (int i = 0; i < 50 && !media::helperPids().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(media::helperPids().empty());
    EXPECT_NE(kill(first[0], 0), 0) << "the process is gone, not only forgotten";
    media::setHelperIdleTime(std::chrono::milliseconds(0));
}

TEST_F(MediaHelperTest, NothingOfTheViewersFilesCanBeReadFromAHelper)
{
    ASSERT_TRUE(dir.write("settings.db", "the owner's sessions"));
    for (const std::string& file : { dir.file("settings.db"), std::string("/etc/hosts") }) {
        orderFault("read=" + file, "?fault");
        Grab g = grab(url("/mpeg4?fault"), dir.file("x.img"), 5);
        EXPECT_EQ(g.message, "stream codec mpeg4 is not supported") << "the helper goes on";
    }
    std::string log = readFile(dir.file("vx.log"));
    EXPECT_NE(log.find("reading " + dir.file("settings.db") + ": refused"), std::string::npos) << log;
    EXPECT_NE(log.find("reading /etc/hosts: allowed"), std::string::npos) << log;
}

TEST_F(MediaHelperTest, AHelperKilledMidGrabIsTheCamerasErrorAndItsPasswordIsInNoCommandLine)
{
    std::string target = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(server.ports()[0]) + "/nokey";
    std::thread killer([] {
        for (int i = 0; i < 100 && media::helperPids().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int pid : media::helperPids()) {
            std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
            EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
            EXPECT_EQ(environ.find("s3cret"), std::string::npos);
            EXPECT_NE(cmdline.find("vistaro-media"), std::string::npos);
            kill(pid, SIGKILL);
        }
    });
    Grab g = grab(target, dir.file("x.img"), 20);
    killer.join();
    EXPECT_EQ(g.result, SAVE_URL_RETRIEVE_FAILED);
    EXPECT_EQ(g.message, "the stream reader stopped: signal 9");
    EXPECT_LT(g.seconds, 10);
    Grab next = grab(url("/mpeg4"), dir.file("y.img"), 5);
    EXPECT_EQ(next.message, "stream codec mpeg4 is not supported");
}

TEST_F(RtspFaultTest, BrokenServersGiveAClearErrorWithinTheTimeOutAndKeepTheLastPicture)
{
    constexpr int kTimeout = 5;
    struct Case {
        const char* path;
        const char* message; // a part of the expected message
        std::string url;
        Grab grab;
    };
    std::vector<Case> cases = {
        { "/nokey", "no keyframe within the time-out", "", {} },
        { "/closedescribe", "", "", {} },
        { "/bigsdp", "", "", {} },
        { "/huge", "stream picture too large (20000x20000", "", {} },
        { "/large", "stream picture too large (12000x12000", "", {} },
        { "/garbage", "within the time-out", "", {} },
        { "/mpeg4", "stream codec mpeg4 is not supported", "", {} },
        { "/unused", "Could not connect", "rtsp://127.0.0.1:1/x", {} },
        { "/notaname", "Could not find specified address", "rtsp://999.1.1.1/x", {} },
    };
    // All at once, as several download threads would.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string file = dir.file("tmp." + std::to_string(i) + ".img");
        ASSERT_TRUE(dir.write("tmp." + std::to_string(i) + ".img", "previous picture"));
        if (cases[i].url.empty())
            cases[i].url = url(cases[i].path);
        threads.emplace_back([&, i, file] { cases[i].grab = grab(cases[i].url, file, kTimeout); });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        EXPECT_NE(c.grab.result, SAVE_URL_OK);
        EXPECT_FALSE(c.grab.message.empty());
        EXPECT_NE(c.grab.message.find(c.message), std::string::npos) << c.grab.message;
        // Generous for a loaded machine; the grab itself stops at the deadline.
        EXPECT_LT(c.grab.seconds, kTimeout + 10) << c.grab.message;
        EXPECT_EQ(readFile(dir.file("tmp." + std::to_string(i) + ".img")), "previous picture");
    }
}

TEST(StreamUrl, FragmentChoosesTheTransportAndNeverReachesTheServer)
{
    struct Case {
        const char* url;
        const char* target;
        bool udp;
    } cases[] = {
        { "rtsp://cam/live", "rtsp://cam/live", false },
        { "rtsp://cam/live#transport=udp", "rtsp://cam/live", true },
        { "rtsp://u:p@cam:8554/a?b=1#pin=x&transport=udp", "rtsp://u:p@cam:8554/a?b=1", true },
        { "rtsp://cam/live#transport=tcp", "rtsp://cam/live", false },
    };
    for (const Case& c : cases) {
        media::StreamOptions options;
        EXPECT_EQ(media::streamTarget(c.url, &options), c.target);
        EXPECT_EQ(options.udp, c.udp) << c.url;
    }
    EXPECT_TRUE(media::isStreamUrl("rtsp://cam/x"));
    EXPECT_TRUE(media::isStreamUrl("RTSP://cam/x"));
    EXPECT_FALSE(media::isStreamUrl("http://cam/x.m3u8"));
    EXPECT_FALSE(media::isStreamUrl(nullptr));
}

} // namespace
