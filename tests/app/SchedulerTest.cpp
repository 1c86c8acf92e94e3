#include "app/Scheduler.h"

#include "SolarLongitude.h"
#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "app/Navigation.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/HealthSettings.h"
#include "display/HealthStore.h"
#include "display/PipelineGate.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TinyJpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A camera whose first request is held unanswered until released; every
// request is then answered with a small body.
class HeldCamera {
public:
    HeldCamera()
    {
        server.start([this](FaultServer::Peer& peer, const std::string&) {
            if (first.exchange(false))
                while (!released && peer.pause(20)) { }
            peer.send(testsupport::tinyJpegReply());
        });
    }
    std::string url() const { return server.url("/held.jpg"); }
    FaultServer server;
    std::atomic<bool> first { true };
    std::atomic<bool> released { false };
};

// Runs the scheduler thread for a while in a temporary directory holding
// the given catalogue, then asks it to exit; returns the log.
class SchedulerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalsForTesting();
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("vistaro-sched-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        setenv("VISTARO_SETTINGS_DB", (dir / "settings.db").c_str(), 1);
        Log::resetForTesting();
        Log::setDestination("vx.log");
        reopenPipelineForTesting();
        bUpdate = false;
        resetHealthSettings();
        openCameraHealth("");
    }
    void TearDown() override
    {
        Log::resetForTesting();
        fs::current_path(old);
        fs::remove_all(dir);
        unsetenv("VISTARO_SETTINGS_DB");
        resetGlobalsForTesting();
        resetHealthSettings();
        openCameraHealth("");
    }

    std::string runFor(std::chrono::milliseconds time)
    {
        pthread_t thread;
        EXPECT_EQ(pthread_create(&thread, nullptr, mainThread, nullptr), 0);
        std::this_thread::sleep_for(time);
        bExit = true;
        pthread_join(thread, nullptr);
        std::ifstream in("vx.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::string log()
    {
        std::ifstream in("vx.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // A catalogue of one camera per URL, in that order.
    static void writeCatalogue(const std::vector<std::string>& urls)
    {
        std::ofstream f("image.dat");
        f << "1.000000\n";
        int n = 0;
        for (const std::string& url : urls)
            f << "Camera " << n++ << "\n"
              << url << "\nhttp://127.0.0.1:9/page.html\n1.000000\n";
    }

    void start() { ASSERT_EQ(pthread_create(&thread, nullptr, mainThread, nullptr), 0); }
    void stop()
    {
        bExit = true;
        pthread_join(thread, nullptr);
    }

    // Two free slots, one camera to fetch: the second slot waits until the
    // first has its file, then fetches that camera again.
    void expectOneDownloadAtATime(HeldCamera& camera)
    {
        giPoolSize = 2;
        giMinCameraInterval = 0;
        start();
        ASSERT_TRUE(camera.server.waitForRequests(1, 10000));
        EXPECT_FALSE(camera.server.waitForRequests(2, 1500)) << "a second slot fetches the camera being downloaded";
        camera.released = true;
        EXPECT_TRUE(camera.server.waitForRequests(2, 10000)) << "the camera is fetched again once its download ended";
        stop();
    }

    static size_t passes(const std::string& log)
    {
        size_t n = 0;
        for (size_t at = log.find(": .\n"); at != std::string::npos; at = log.find(": .\n", at + 1))
            ++n;
        return n;
    }

    fs::path old, dir;
    pthread_t thread {};
};

// Hand-outs seen by the hook: the first one also steps six cameras ahead,
// as the fast-forward key would between the hand-out and the advance.
std::vector<int> gHandedOut;
void stepAheadOnFirstHandOut(int index)
{
    gHandedOut.push_back(index);
    if (gHandedOut.size() == 1)
        showNextCam(6);
    if (gHandedOut.size() == 3)
        bExit = true;
}

TEST_F(SchedulerRun, a_navigation_step_during_the_hand_out_is_not_lost)
{
    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i)
        urls.push_back("http://127.0.0.1:9/x" + std::to_string(i) + ".jpg");
    writeCatalogue(urls);
    giPoolSize = 1;
    gHandedOut.clear();
    setHandOutHookForTesting(stepAheadOnFirstHandOut);
    start();
    pthread_join(thread, nullptr);
    setHandOutHookForTesting(nullptr);
    // Camera 0, then the five of the key and the one of the advance.
    EXPECT_EQ(gHandedOut, (std::vector<int> { 0, 6, 7 }));
}

TEST_F(SchedulerRun, a_huge_pool_is_held_to_the_maximum)
{
    writeCatalogue({ "http://127.0.0.1:9/x.jpg" });
    giPoolSize = 100000000; // slots for that many would not fit in memory
    start();
    for (int i = 0; i < 500 && log().find("showURLThread starting") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop();
    EXPECT_NE(log().find("showURLThread starting"), std::string::npos);
}

TEST_F(SchedulerRun, one_camera_is_never_downloaded_by_two_slots)
{
    HeldCamera camera;
    writeCatalogue({ camera.url() });
    expectOneDownloadAtATime(camera);
}

TEST_F(SchedulerRun, without_advancing_the_same_camera_is_not_fetched_twice_at_once)
{
    HeldCamera camera;
    writeCatalogue({ camera.url(), "http://127.0.0.1:9/other.jpg" });
    bChangeCameraEachUpdate = false;
    expectOneDownloadAtATime(camera);
}

// Cameras that fail at once used to be asked again at once: thousands of
// requests a second. Each is asked once, then waits out its back-off.
TEST_F(SchedulerRun, cameras_that_fail_at_once_are_asked_once_each_then_wait)
{
    FaultServer error;
    error.start(FaultServer::reply("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"));
    RefusedPort refused;
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i)
        urls.push_back(error.url("/cam" + std::to_string(i) + ".jpg"));
    for (int i = 0; i < 5; ++i)
        urls.push_back("http://127.0.0.1:" + std::to_string(refused.port()) + "/cam" + std::to_string(i) + ".jpg");
    writeCatalogue(urls);
    giPoolSize = 2;
    giDelaySeconds = 0;
    std::string log = runFor(std::chrono::milliseconds(4000));
    EXPECT_LE(error.requests().size(), 3u) << "the error server was asked more than once per camera";
    size_t attempts = 0;
    for (size_t at = log.find("about to SaveImageURLToFile"); at != std::string::npos;
         at = log.find("about to SaveImageURLToFile", at + 1))
        ++attempts;
    EXPECT_GE(attempts, 8u) << "every camera is tried";
    EXPECT_LE(attempts, 8u) << "no camera is tried twice within its interval";
    EXPECT_LE(passes(log), 40u) << "the scheduler sleeps until a camera is due";
}

TEST_F(SchedulerRun, without_advancing_a_failing_camera_is_not_asked_again_at_once)
{
    RefusedPort refused;
    writeCatalogue({ "http://127.0.0.1:" + std::to_string(refused.port()) + "/stale.jpg" });
    bChangeCameraEachUpdate = false;
    giPoolSize = 2;
    std::string log = runFor(std::chrono::milliseconds(3000));
    EXPECT_EQ(log.find("about to SaveImageURLToFile"), log.rfind("about to SaveImageURLToFile"))
        << "one request, then the back-off";
}

TEST_F(SchedulerRun, a_key_asks_for_its_camera_at_once_even_in_back_off)
{
    FaultServer error;
    error.start(FaultServer::reply("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"));
    writeCatalogue({ error.url("/a.jpg") });
    bChangeCameraEachUpdate = false;
    giPoolSize = 1;
    giDelaySeconds = 0;
    start();
    ASSERT_TRUE(error.waitForRequests(1, 10000));
    EXPECT_FALSE(error.waitForRequests(2, 1500)) << "paced";
    showNextCam();
    EXPECT_TRUE(error.waitForRequests(2, 3000)) << "the key's camera starts at once";
    EXPECT_FALSE(error.waitForRequests(3, 1500)) << "one start per key press";
    stop();
}

TEST_F(SchedulerRun, empty_catalogue_rests_between_passes)
{
    {
        std::ofstream("image.dat") << "1.000000\n";
    }
    std::string log = runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(icCams, 0);
    EXPECT_LE(passes(log), 3u) << "passes must wait, not spin";
    EXPECT_EQ(log.find("showURLThread starting"), std::string::npos);
    EXPECT_NE(log.find("Vistaro main thread stopping"), std::string::npos);
}

TEST_F(SchedulerRun, no_slots_means_no_downloads_and_lists_untouched)
{
    {
        std::ofstream f("image.dat");
        f << "1.000000\n";
        f << "Harbour\nhttp://127.0.0.1:9/a.jpg\nhttp://127.0.0.1:9/a.html\n1.000000\n";
    }
    auto before = fs::last_write_time("image.dat");
    giPoolSize = 0;
    giStartIndex = 5; // past the end: back to the first camera
    std::string log = runFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(icCams, 1);
    EXPECT_EQ(iiCurrent, 0);
    EXPECT_LE(passes(log), 3u);
    EXPECT_EQ(log.find("showURLThread starting"), std::string::npos);
    EXPECT_EQ(fs::last_write_time("image.dat"), before) << "without updates the lists are not rewritten";
}

// Writes a power cut interrupted left temporary files of our own naming:
// start-up removes them, and nothing else.
TEST_F(SchedulerRun, stale_temporary_files_are_removed_at_start)
{
    writeCatalogue({ "http://127.0.0.1:9/a.jpg" });
    for (const char* name : { "image.dat.tmp.Ab12Cd", "inactive.dat.tmp.x1y2z3", "tmp.0001.img.tmp.QWErty", "notes.txt.tmp.abcdef" })
        std::ofstream(name) << "partial";
    giPoolSize = 0;
    std::string log = runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists("image.dat.tmp.Ab12Cd"));
    EXPECT_FALSE(fs::exists("inactive.dat.tmp.x1y2z3"));
    EXPECT_FALSE(fs::exists("tmp.0001.img.tmp.QWErty"));
    EXPECT_TRUE(fs::exists("notes.txt.tmp.abcdef"));
    EXPECT_TRUE(fs::exists("image.dat"));
    EXPECT_NE(log.find("Removed 3 temporary file(s) left by unfinished writes"), std::string::npos) << log;
}

// Cameras on one server, /cam<i>.jpg at the given longitudes; the server
// counts the requests of each.
class DaylightRun : public SchedulerRun {
protected:
    void SetUp() override
    {
        SchedulerRun::SetUp();
        fresh();
    }

    // Settings, records and server as at the start of a test.
    void fresh()
    {
        resetGlobalsForTesting();
        resetDaylightSettings();
        reopenPipelineForTesting();
        openCameraHealth("");
        bUpdate = false;
        giPoolSize = 2;
        giDelaySeconds = 0;
        server = std::make_unique<FaultServer>();
        server->start(FaultServer::reply(testsupport::tinyJpegReply()));
    }
    void TearDown() override
    {
        resetDaylightSettings();
        SchedulerRun::TearDown();
    }

    std::string url(int i) const { return server->url("/cam" + std::to_string(i) + ".jpg"); }

    void writeCatalogueAt(const std::vector<double>& longitudes)
    {
        std::ofstream f("image.dat");
        f << "1.000000\n";
        for (std::size_t i = 0; i < longitudes.size(); ++i)
            f << "Camera " << i << "\n"
              << url(static_cast<int>(i)) << "\nhttp://127.0.0.1:9/page.html\n"
              << longitudes[i] << "\n";
    }

    int asked(int i) const
    {
        std::string path = " /cam" + std::to_string(i) + ".jpg ";
        int n = 0;
        for (const std::string& request : server->requests())
            n += request.find(path) != std::string::npos ? 1 : 0;
        return n;
    }

    std::vector<bool> askedCameras(int count) const
    {
        std::vector<bool> seen;
        for (int i = 0; i < count; ++i)
            seen.push_back(asked(i) > 0);
        return seen;
    }

    std::unique_ptr<FaultServer> server;
};

// Which cameras are requested, by the option and the hour at each camera
// (noon or midnight: far from the window's edges).
TEST_F(DaylightRun, only_cameras_in_their_day_are_requested)
{
    double noon = longitudeAtSolarHour(12), midnight = longitudeAtSolarHour(0);
    struct Case {
        const char* what;
        bool daylight;
        std::vector<double> longitudes;
        std::vector<bool> asked;
        bool everyCameraInNight;
    } cases[] = {
        { "daylight on", true, { noon, midnight, noon, midnight }, { true, false, true, false }, false },
        { "daylight off", false, { noon, midnight, noon, midnight }, { true, true, true, true }, false },
        { "every camera in night: all are shown", true, { midnight, midnight, midnight }, { true, true, true }, true },
        { "an unknown longitude is always shown", true, { midnight, 500, midnight }, { false, true, false }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::size_t logStart = log().size();
        bDaylight = c.daylight;
        writeCatalogueAt(c.longitudes);
        int expected = static_cast<int>(std::count(c.asked.begin(), c.asked.end(), true));
        start();
        ASSERT_TRUE(server->waitForRequests(static_cast<std::size_t>(expected), 10000));
        // Each camera that answered is now in its back-off; any further
        // request would be one of a camera that should wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stop();
        EXPECT_EQ(askedCameras(static_cast<int>(c.longitudes.size())), c.asked);
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            if (!c.asked[i]) {
                EXPECT_FALSE(cameraHealth().find(url(static_cast<int>(i)))) << "camera " << i << " has no record";
            }
        }
        bool notice = log().find("Daylight: night at every camera", logStart) != std::string::npos;
        EXPECT_EQ(notice, c.everyCameraInNight);
    }
}

TEST_F(DaylightRun, a_camera_comes_back_when_its_day_starts)
{
    double noon = longitudeAtSolarHour(12), evening = longitudeAtSolarHour(21);
    writeCatalogueAt({ noon, evening });
    bDaylight = true;
    start();
    ASSERT_TRUE(server->waitForRequests(1, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(asked(1), 0) << "evening there: the camera waits";
    // A window that reaches into the evening: its day has begun.
    std::string error;
    ASSERT_TRUE(setDaylightHours("07:00-23:00", &error)) << error;
    EXPECT_TRUE(server->waitForRequests(2, 10000));
    stop();
    EXPECT_EQ(asked(1), 1);
}

// Edits of the catalogue while the viewer runs: a camera added in its night
// waits like the others, and one moved into its day is asked at once.
TEST_F(DaylightRun, edited_longitudes_count_at_once)
{
    double noon = longitudeAtSolarHour(12), midnight = longitudeAtSolarHour(0);
    writeCatalogueAt({ noon, midnight });
    bDaylight = true;
    start();
    ASSERT_TRUE(server->waitForRequests(1, 10000));
    CatalogueSnapshot s = catalogueSnapshot();
    EditOutcome added = addCatalogueCamera(s.version, { "Added at night", url(2), "", midnight, true });
    ASSERT_EQ(added.result, EditResult::Ok) << added.message;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(asked(2), 0) << "a new camera in its night waits too";
    CameraPatch patch;
    patch.longitude = noon;
    ASSERT_EQ(patchCatalogueCamera(added.version, added.id, patch).result, EditResult::Ok);
    EXPECT_TRUE(server->waitForRequests(2, 10000));
    stop();
    EXPECT_EQ(asked(2), 1);
    EXPECT_EQ(asked(1), 0);
}

TEST_F(DaylightRun, a_key_on_a_night_camera_gives_the_next_camera_in_its_day)
{
    double noon = longitudeAtSolarHour(12), midnight = longitudeAtSolarHour(0);
    writeCatalogueAt({ noon, midnight, midnight, noon });
    bDaylight = true;
    giPoolSize = 1;
    start();
    ASSERT_TRUE(server->waitForRequests(2, 10000));
    EXPECT_FALSE(server->waitForRequests(3, 1500)) << "both in their back-off";
    iiCurrent = 1;
    showNextCam();
    ASSERT_TRUE(server->waitForRequests(3, 5000)) << "a key always gives a picture";
    stop();
    EXPECT_EQ(asked(3), 2);
    EXPECT_EQ(asked(1) + asked(2), 0);
}

// Hand-outs seen by the hook, for the catalogue tests.
std::mutex gHandOutMutex;
std::vector<int> gIndexes;
void noteHandOut(int index)
{
    std::lock_guard<std::mutex> hold(gHandOutMutex);
    gIndexes.push_back(index);
}
std::vector<int> handOuts()
{
    std::lock_guard<std::mutex> hold(gHandOutMutex);
    return gIndexes;
}

// A camera added while the scheduler runs goes out in the next turn, ahead
// of the cameras whose turn it would otherwise be, and the walk then goes
// on where it was.
TEST_F(SchedulerRun, a_camera_added_while_running_is_handed_out_in_the_next_turn)
{
    HeldCamera camera;
    std::vector<std::string> urls { camera.url() };
    for (int i = 1; i < 10; ++i)
        urls.push_back("http://127.0.0.1:9/x" + std::to_string(i) + ".jpg");
    writeCatalogue(urls);
    giPoolSize = 1;
    giMinCameraInterval = 0;
    {
        std::lock_guard<std::mutex> hold(gHandOutMutex);
        gIndexes.clear();
    }
    setHandOutHookForTesting(noteHandOut);
    start();
    // Camera 0 holds the only slot while the new camera is added.
    ASSERT_TRUE(camera.server.waitForRequests(1, 10000));
    FaultServer added;
    added.start(FaultServer::reply("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"));
    EditOutcome out = addCatalogueCamera(catalogueSnapshot().version, { "New", added.url("/new.jpg"), "", 0, true });
    ASSERT_EQ(out.result, EditResult::Ok) << out.message;
    EXPECT_EQ(icCams, 11);
    camera.released = true;
    ASSERT_TRUE(added.waitForRequests(1, 10000)) << "the new camera is fetched";
    for (int i = 0; i < 500 && handOuts().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop();
    setHandOutHookForTesting(nullptr);
    std::vector<int> seen = handOuts();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 10) << "the new camera, next";
    EXPECT_EQ(seen[2], 1) << "then the walk goes on";
}

// A camera removed while the scheduler runs is never asked again, and its
// index moving does not stop the others.
TEST_F(SchedulerRun, a_removed_camera_is_never_handed_out_again)
{
    HeldCamera first;
    FaultServer others;
    others.start(FaultServer::reply(testsupport::tinyJpegReply()));
    writeCatalogue({ first.url(), others.url("/gone.jpg"), others.url("/stays.jpg") });
    giPoolSize = 1;
    giDelaySeconds = 0;
    giMinCameraInterval = 0;
    start();
    ASSERT_TRUE(first.server.waitForRequests(1, 10000));
    CatalogueSnapshot s = catalogueSnapshot();
    ASSERT_EQ(s.active.size(), 3u);
    ASSERT_EQ(removeCatalogueCamera(s.version, s.active[1].id).result, EditResult::Ok);
    EXPECT_EQ(icCams, 2);
    first.released = true;
    // Both cameras left are asked again and again; the removed one never.
    ASSERT_TRUE(others.waitForRequests(4, 20000));
    ASSERT_TRUE(first.server.waitForRequests(3, 20000));
    stop();
    for (const std::string& request : others.requests())
        EXPECT_EQ(request.find("/gone.jpg"), std::string::npos) << request;
}

} // namespace
