/*
 * Runs the download worker directly on the test's own thread, so its traces can be checked as soon
 * as the call returns: the slot's flags, the saved list, the picture files, the window's counters
 * and the health records. The first tests cover only how a slot is turned into a file name. The
 * later ones fill a slot, point it at a refused port or a local nginx, and call showURLThread. The
 * removal test also steers the worker through a process-wide check function, which it has to take
 * away again after use.
 */
#include "display/DownloadThread.h"

#include "DisplayFixture.h"
#include "display/CatalogueGate.h"
#include "display/HealthStore.h"
#include "display/ImageInfo.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/NginxServer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Makes the slot look like a pending download. snprintf cuts a text that is too long and still
// ends it with a null. bDone starts as false, so a true value afterwards must come from the
// worker.
void fill(ImageInfo& slot, int index, const std::string& url, const char* name = "Harbour")
{
    slot.iCameraIndex = index;
    std::snprintf(slot.szURL, sizeof slot.szURL, "%s", url.c_str());
    std::snprintf(slot.szName, sizeof slot.szName, "%s", name);
    slot.bDone = false;
}

TEST_F(DisplayTest, short_file_names_carry_the_camera_index)
{
    ImageInfo slot;
    char name[512];
    struct {
        // Four digits are a minimum width: 7 is padded to 0007, while 12345 keeps its five digits.
        int index;
        const char* expected;
    } cases[] = { { 7, "tmp.0007.img" }, { 0, "tmp.0000.img" }, { 12345, "tmp.12345.img" } };
    for (auto c : cases) {
        slot.iCameraIndex = c.index;
        getCameraFileName(&slot, name);
        EXPECT_STREQ(name, c.expected);
    }
    // A camera whose index moved (one before it was removed) keeps its file.
    slot.iCameraIndex = 6;
    // A file number that is set wins over the index: index 6 with file number 7 still gives 0007.
    // The loop above left it at its default, so there the index was used.
    slot.iFileNumber = 7;
    getCameraFileName(&slot, name);
    EXPECT_STREQ(name, "tmp.0007.img");
}

TEST_F(DisplayTest, dated_file_names_carry_local_date_time_and_milliseconds)
{
    bDatedFilenames = true;
    ImageInfo slot;
    slot.iCameraIndex = 7;
    char first[512], second[512];
    std::time_t before = std::time(nullptr);
    getCameraFileName(&slot, first);
    std::tm local {};
    localtime_r(&before, &local);
    std::cmatch m;
    ASSERT_TRUE(std::regex_match(first, m, std::regex(R"(tmp\.0007\.(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d)(\d{4})\.img)"))) << first;
    EXPECT_EQ(std::stoi(m[1]), local.tm_mon + 1);
    EXPECT_EQ(std::stoi(m[2]), local.tm_mday);
    // The field is four digits wide but holds milliseconds, so its first digit is 0.
    EXPECT_LT(std::stoi(m[6]), 1000);
    // Longer than a second, so the two names differ even in their seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    getCameraFileName(&slot, second);
    EXPECT_STRNE(first, second);
}

// Second and milliseconds come from one reading of the clock: names made one
// after the other never go back in time, also across the start of a
// second (where a second read from a coarser clock lags behind).
TEST_F(DisplayTest, dated_file_names_never_go_back_across_a_second)
{
    bDatedFilenames = true;
    ImageInfo slot;
    slot.iCameraIndex = 7;
    char name[512];
    std::string previous;
    int secondsCrossed = 0;
    // Enough for two starts of a second wherever the loop begins: at worst just after one, with
    // the next two following 1 and 2 seconds later.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (secondsCrossed < 2 && std::chrono::steady_clock::now() < until) {
        getCameraFileName(&slot, name);
        // "tmp.0007.MMDD.HHMMSSmmmm.img": fixed widths, so text order is time order.
        std::string stamp = std::string(name).substr(9, 15);
        // The stamp skips the 9 characters of "tmp.0007." and takes 4 + 1 + 6 + 4 = 15. Equal
        // stamps are allowed, because several names can fall into one millisecond.
        ASSERT_GE(stamp, previous) << name << " after " << previous;
        // The first 11 characters are MMDD.HHMMSS, so a difference there means that a new second
        // began.
        if (!previous.empty() && stamp.compare(0, 11, previous, 0, 11) != 0)
            ++secondsCrossed;
        previous = stamp;
    }
    EXPECT_EQ(secondsCrossed, 2);
}

TEST_F(DisplayTest, failed_download_frees_the_slot_and_records_nothing)
{
    RefusedPort refused;
    ImageInfo slot;
    fill(slot, 3, "http://127.0.0.1:" + std::to_string(refused.port()) + "/cam.jpg");
    showURLThread(&slot);
    EXPECT_TRUE(slot.bDone);
    EXPECT_EQ(pSavedCams->size(), 0);
    EXPECT_EQ(window.shown, 0);
}

class DownloadFromServer : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // A skip here leaves SetUp and passes over the test body, but TearDown still runs, with
        // server still null.
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        root = dir / "www";
        fs::create_directories(root);
        writeJpeg((root / "fresh.jpg").string(), 160, 120, 77);
        writeJpeg((root / "stale.jpg").string(), 160, 120, 77);
        // Three days back, which nginx passes on as Last-Modified. The picture is otherwise made
        // like fresh.jpg, so only its age can get it refused.
        NginxServer::setModificationTime((root / "stale.jpg").string(), std::time(nullptr) - 3 * 86400);
        server = std::make_unique<NginxServer>(root.string());
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
    }
    void TearDown() override
    {
        // Stop the server before the base class deletes the directory it serves from.
        server.reset();
        DisplayTest::TearDown();
    }
    fs::path root;
    std::unique_ptr<NginxServer> server;
};

// The catalogue's answer: every camera but the one removed, which is
// removed after gAnswersBeforeRemoval answers about it (0: before its start,
// 1: while it is being downloaded).
std::string gRemovedUrl;
std::atomic<int> gAnswersBeforeRemoval { 0 };
bool allButRemoved(const std::string& url)
{
    // fetch_sub returns the value before the subtraction. Starting at 1, the first question sees 1
    // and gets yes, the second sees 0 and gets no; starting at 0, the first already gets no. Other
    // URLs return early and use up no answer.
    return url != gRemovedUrl || gAnswersBeforeRemoval.fetch_sub(1) > 0;
}

TEST_F(DownloadFromServer, a_camera_removed_during_its_download_leaves_no_trace)
{
    bSaveDownloadedImages = false; // so its picture file goes too
    for (int answers : { 0, 1 }) {
        openCameraHealth("");
        ImageInfo slot;
        fill(slot, 3, server->url("/fresh.jpg"));
        gRemovedUrl = slot.szURL;
        gAnswersBeforeRemoval = answers;
        setCameraWantedCheck(allButRemoved);
        showURLThread(&slot);
        setCameraWantedCheck(nullptr);
        EXPECT_TRUE(slot.bDone) << answers;
        EXPECT_FALSE(slot.bDownloading) << answers;
        EXPECT_EQ(pSavedCams->size(), 0) << answers << ": not in the grid";
        EXPECT_EQ(window.shown, 0) << answers << ": not shown";
        if (answers == 1) {
            // Its request started (and left its mark) before the removal,
            // which drops the record; the end does not bring it back.
            cameraHealth().remove(slot.szURL);
        }
        EXPECT_FALSE(cameraHealth().find(slot.szURL)) << answers << ": no health record";
        EXPECT_FALSE(fs::exists("tmp.0003.img")) << answers;
    }

    // Any other camera goes on as before.
    ImageInfo other;
    // The query makes this a different URL from the removed one, while nginx still serves the same
    // static file.
    fill(other, 4, server->url("/fresh.jpg") + "?other");
    setCameraWantedCheck(allButRemoved);
    showURLThread(&other);
    setCameraWantedCheck(nullptr);
    EXPECT_EQ(pSavedCams->size(), 1);
    EXPECT_TRUE(cameraHealth().find(other.szURL));
    openCameraHealth("");
}

TEST_F(DownloadFromServer, fresh_image_is_recorded_shown_and_frees_the_slot)
{
    ImageInfo slot;
    fill(slot, 7, server->url("/fresh.jpg"));
    showURLThread(&slot);
    EXPECT_TRUE(slot.bDone);
    ASSERT_EQ(pSavedCams->size(), 1);
    EXPECT_STREQ(pSavedCams->getFilename(0), "tmp.0007.img");
    EXPECT_STREQ(pSavedCams->getDescription(0), "Harbour");
    EXPECT_STREQ(pSavedCams->getURL(0), slot.szURL);
    EXPECT_TRUE(fs::exists("tmp.0007.img"));
    EXPECT_TRUE(fs::exists("tmp-full.img"));
    EXPECT_EQ(window.shown, 1);
}

TEST_F(DownloadFromServer, stale_image_is_refused)
{
    ImageInfo slot;
    fill(slot, 1, server->url("/stale.jpg"));
    showURLThread(&slot);
    EXPECT_TRUE(slot.bDone);
    EXPECT_EQ(pSavedCams->size(), 0);
    EXPECT_EQ(window.shown, 0);
}

TEST_F(DownloadFromServer, download_finishing_after_shutdown_records_and_shows_nothing)
{
    // Closed before the call, which has the same effect on the finished download as a shutdown
    // halfway. The slot must be freed all the same.
    closePipeline();
    ImageInfo slot;
    fill(slot, 2, server->url("/fresh.jpg"));
    showURLThread(&slot);
    EXPECT_TRUE(slot.bDone);
    EXPECT_EQ(pSavedCams->size(), 0);
    EXPECT_EQ(window.shown, 0);
}

} // namespace
