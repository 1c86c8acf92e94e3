// camsim as the viewer and the demo see it: the list files it writes, the pictures and
// faults its cameras serve, the update lists, and how it starts and stops.
#include "tests/camsim/SimHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <set>
#include <thread>
#include <unistd.h>

using namespace camsim_test;

namespace {

// Passed to camsim as --slow-seconds and used again as the bound in the slow camera test, so both
// move together. That test really waits this long, which is why it is small, but it must stay well
// above one second because the headers have to arrive more than a second before the end.
constexpr int kSlowSeconds = 2;

// Calendar days from the header's date to today's local date, the way the viewer counts age.
int ageInDays(std::time_t headerTime)
{
    // The header time is broken down in GMT and the current time in the local zone, so the two
    // dates come from different zones on purpose. A header of 23:00 GMT on the 1st, read when the
    // local date is the 4th, counts as 3 days whatever the hour.
    std::tm gmt {}, local {};
    gmtime_r(&headerTime, &gmt);
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    // Copying only year, month and day into a zeroed tm gives midnight, so timegm() returns an
    // exact multiple of 86400 and the division loses nothing. Month ends and leap years are
    // handled too: 27 February to 1 March 2023 is 2.
    auto dayNumber = [](const std::tm& t) {
        std::tm midnight {};
        midnight.tm_year = t.tm_year;
        midnight.tm_mon = t.tm_mon;
        midnight.tm_mday = t.tm_mday;
        return timegm(&midnight) / 86400;
    };
    return int(dayNumber(local) - dayNumber(gmt));
}

std::vector<ListRecord> readList(const std::string& text)
{
    // A fatal assertion cannot be used in a function that returns a value, so a bad list is
    // recorded as a failure and the test goes on with the records parsed before the error.
    std::vector<ListRecord> records;
    std::string error;
    EXPECT_TRUE(parseCameraList(text, records, error)) << error;
    return records;
}

bool sameRecord(const ListRecord& a, const ListRecord& b)
{
    // Longitudes are compared as text, so the same number written with other digits counts as a
    // different record.
    return a.name == b.name && a.url == b.url && a.pageUrl == b.pageUrl && a.longitudeText == b.longitudeText;
}

bool contains(const std::vector<ListRecord>& list, const ListRecord& record)
{
    return std::any_of(list.begin(), list.end(), [&](const ListRecord& r) { return sameRecord(r, record); });
}

bool hasUrl(const std::vector<ListRecord>& list, const std::string& url)
{
    // The manifest has neither page address nor longitude, so its entries can be looked up in a
    // list only by their URL.
    return std::any_of(list.begin(), list.end(), [&](const ListRecord& r) { return r.url == url; });
}

std::string pathOf(const std::string& url) { return url.substr(url.find('/', std::string("http://").size())); }

// The default catalogue, started once for the whole suite.
class DefaultSim : public ::testing::Test {
protected:
    // The manifest is read right after start() returns, which relies on camsim having written it
    // before the port file gets its text. If the start fails, the assertion leaves this function
    // early and the manifest stays empty.
    static void SetUpTestSuite()
    {
        sim = new SimProcess;
        ASSERT_TRUE(sim->start({ "--slow-seconds", std::to_string(kSlowSeconds) }));
        manifest = parseManifest(sim->file("manifest"));
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    // Returns copies in manifest order. An unknown role gives an empty vector, so there must be at
    // least one entry before a caller takes element 0.
    static std::vector<ManifestEntry> withRole(const std::string& role)
    {
        std::vector<ManifestEntry> out;
        for (const ManifestEntry& e : manifest)
            if (e.role == role)
                out.push_back(e);
        return out;
    }

    // Static because googletest builds a new fixture object for each test, while one simulator has
    // to outlive them all.
    static SimProcess* sim;
    static std::vector<ManifestEntry> manifest;
};

SimProcess* DefaultSim::sim = nullptr;
std::vector<ManifestEntry> DefaultSim::manifest;

TEST_F(DefaultSim, list_files_hold_every_camera_in_its_list)
{
    // The manifest is taken as the truth here, and both list files are checked against it, first
    // by count and then camera by camera.
    auto active = readList(sim->file("image.dat"));
    auto inactive = readList(sim->file("inactive.dat"));
    // 24 good, 3 stale, slow, broken, missing, and 2 that the remove list names.
    EXPECT_EQ(active.size(), 32u);
    EXPECT_EQ(inactive.size(), 3u);

    std::set<std::string> names;
    // Port 0 lets the system choose, so the expected prefix is built from the port really in use;
    // a list written with another port fails below.
    std::string prefix = "http://127.0.0.1:" + std::to_string(sim->port());
    for (const ManifestEntry& e : manifest) {
        bool inActive = hasUrl(active, e.url), inInactive = hasUrl(inactive, e.url);
        // Cameras with the role "added" belong in neither file, since they reach the viewer
        // through the add list.
        EXPECT_EQ(inActive, e.role != "inactive" && e.role != "added") << e.name;
        EXPECT_EQ(inInactive, e.role == "inactive") << e.name;
        EXPECT_TRUE(names.insert(e.name).second) << "name twice: " << e.name;
        // rfind() with position 0 can match only at the start, which makes this a "starts with"
        // check.
        EXPECT_EQ(e.url.rfind(prefix + "/cam/", 0), 0u) << e.url;
    }
    for (const ListRecord& r : active)
        EXPECT_EQ(r.pageUrl.rfind(prefix + "/page/", 0), 0u) << r.pageUrl;
}

TEST_F(DefaultSim, good_cameras_serve_fresh_pictures_of_their_size)
{
    auto good = withRole("good");
    ASSERT_EQ(good.size(), 24u);
    std::set<std::pair<int, int>> sizes;
    int gifs = 0;
    for (const ManifestEntry& camera : good) {
        SCOPED_TRACE(camera.url);
        HttpResponse r = httpGet(sim->port(), pathOf(camera.url));
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 200);
        // The client reads until the connection closes, so this compares the announced length with
        // the bytes that really arrived.
        EXPECT_EQ(r.headers["content-length"], std::to_string(r.body.size()));
        DecodedImage image;
        if (camera.format == "gif") {
            EXPECT_EQ(r.headers["content-type"], "image/gif");
            image = decodeGif(r.body);
            EXPECT_EQ(image.colours, 256);
            ++gifs;
        } else {
            EXPECT_EQ(r.headers["content-type"], "image/jpeg");
            image = decodeJpeg(r.body);
            // libjpeg repairs damaged data where it can and still delivers a picture, so success
            // alone is not enough: a good camera must decode with no warnings at all.
            EXPECT_EQ(image.warnings, 0);
        }
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, camera.width);
        EXPECT_EQ(image.height, camera.height);
        sizes.insert({ image.width, image.height });
        std::time_t modified = 0;
        ASSERT_TRUE(parseHttpDate(r.headers["last-modified"], modified)) << r.headers["last-modified"];
        // The header holds whole seconds and the fetch takes time, hence a few seconds of
        // tolerance in either direction.
        EXPECT_LE(std::abs(double(std::time(nullptr) - modified)), 5.0);
    }
    EXPECT_TRUE(sizes.count({ 352, 288 }) && sizes.count({ 1920, 1080 })) << "sizes from 352x288 to 1920x1080";
    EXPECT_GE(sizes.size(), 4u);
    EXPECT_GT(gifs, 0);
}

TEST_F(DefaultSim, pictures_change_with_the_clock_and_differ_between_cameras)
{
    auto good = withRole("good");
    const ManifestEntry& first = good[0];
    // The second camera must share size and format with the first. Otherwise the bodies would
    // differ for that reason alone and the comparison would prove nothing about the picture.
    auto sameSize = std::find_if(good.begin() + 1, good.end(), [&](const ManifestEntry& e) {
        return e.width == first.width && e.height == first.height && e.format == first.format;
    });
    ASSERT_NE(sameSize, good.end());

    HttpResponse before = httpGet(sim->port(), pathOf(first.url));
    HttpResponse other = httpGet(sim->port(), pathOf(sameSize->url));
    // Last-Modified has a resolution of one second, so the pause must be longer than that for the
    // stamp to move: fetches at 10.0 and 11.1 seconds give stamps 10 and 11.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    HttpResponse after = httpGet(sim->port(), pathOf(first.url));
    ASSERT_TRUE(before.complete && other.complete && after.complete);
    EXPECT_NE(before.body, other.body);
    EXPECT_NE(before.body, after.body);
    std::time_t t0 = 0, t1 = 0;
    ASSERT_TRUE(parseHttpDate(before.headers["last-modified"], t0));
    ASSERT_TRUE(parseHttpDate(after.headers["last-modified"], t1));
    EXPECT_GT(t1, t0);
}

TEST_F(DefaultSim, stale_cameras_are_days_old_and_frozen)
{
    auto stale = withRole("stale");
    ASSERT_GE(stale.size(), 2u);
    for (const ManifestEntry& camera : stale) {
        SCOPED_TRACE(camera.url);
        HttpResponse r = httpGet(sim->port(), pathOf(camera.url));
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(decodeJpeg(r.body).ok);
        std::time_t modified = 0;
        ASSERT_TRUE(parseHttpDate(r.headers["last-modified"], modified)) << r.headers["last-modified"];
        EXPECT_GE(ageInDays(modified), 3);
        // The second fetch must return the same bytes, unlike a good camera, whose picture follows
        // the clock.
        EXPECT_EQ(httpGet(sim->port(), pathOf(camera.url)).body, r.body);
    }
}

TEST_F(DefaultSim, missing_camera_and_unknown_paths_are_404)
{
    auto missing = withRole("missing");
    ASSERT_EQ(missing.size(), 1u);
    // Takes the path of a camera that exists and changes only what follows the last dot, so a
    // server that looked at the number and ignored the extension would answer 200 and fail.
    std::string wrongExtension = pathOf(withRole("good")[0].url);
    wrongExtension.replace(wrongExtension.rfind('.'), std::string::npos, ".png");
    // The paths cover a camera that is listed but not served, a number not in use, a number too
    // large for 64 bits, a wrong extension, an unknown list file and a path outside both trees.
    for (const std::string& path : { pathOf(missing[0].url), std::string("/cam/99999.jpg"),
                                     std::string("/cam/99999999999999999999.jpg"), wrongExtension,
                                     std::string("/Vistaro/sw/other.dat"), std::string("/nothing") }) {
        HttpResponse r = httpGet(sim->port(), path);
        ASSERT_TRUE(r.complete) << path;
        EXPECT_EQ(r.status, 404) << path;
    }
}

TEST_F(DefaultSim, broken_camera_sends_a_cut_jpeg_with_a_matching_length)
{
    auto broken = withRole("broken");
    ASSERT_EQ(broken.size(), 1u);
    HttpResponse r = httpGet(sim->port(), pathOf(broken[0].url));
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "image/jpeg");
    // The length fits the shortened body, so the transfer itself looks complete and the damage
    // shows only when the picture is decoded.
    EXPECT_EQ(r.headers["content-length"], std::to_string(r.body.size()));
    ASSERT_GE(r.body.size(), 2u);
    // FF D8 opens a JPEG and FF D9 closes it. The start must be there and the end must not, which
    // tells a cut picture from arbitrary bytes.
    EXPECT_EQ(r.body.substr(0, 2), "\xFF\xD8");
    EXPECT_NE(r.body.substr(r.body.size() - 2), "\xFF\xD9");
    DecodedImage image = decodeJpeg(r.body);
    // libjpeg may give up on a cut file or fill in the rest and only warn, so either outcome is
    // accepted.
    EXPECT_TRUE(!image.ok || image.warnings > 0) << "a cut JPEG decodes without complaint";
}

TEST_F(DefaultSim, slow_camera_sends_headers_then_drips_the_picture)
{
    auto slow = withRole("slow");
    ASSERT_EQ(slow.size(), 1u);
    // The timeout also limits the whole transfer, so it is set to the drip time plus a wide
    // margin, 22 seconds here.
    HttpResponse r = httpGet(sim->port(), pathOf(slow[0].url), kSlowSeconds + 20);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-length"], std::to_string(r.body.size()));
    EXPECT_TRUE(decodeJpeg(r.body).ok);
    // Half a second of slack, so with a setting of 2 the transfer must last at least 1.5 seconds.
    EXPECT_GE(r.totalSeconds, kSlowSeconds - 0.5);
    EXPECT_LT(r.headerSeconds, r.totalSeconds - 1.0) << "headers should come first, the picture later";
}

TEST_F(DefaultSim, update_lists_remove_two_cameras_and_add_or_modify_none)
{
    auto active = readList(sim->file("image.dat"));
    HttpResponse remove = httpGet(sim->port(), "/Vistaro/sw/removelist.dat");
    ASSERT_TRUE(remove.complete);
    EXPECT_EQ(remove.status, 200);
    auto removed = readList(remove.body);
    ASSERT_EQ(removed.size(), 2u);
    auto removable = withRole("removable");
    for (const ListRecord& r : removed) {
        // Looks for the whole record, all four fields, in the active list. The manifest check that
        // follows can compare only URL and name.
        EXPECT_TRUE(contains(active, r)) << r.name;
        EXPECT_TRUE(std::any_of(removable.begin(), removable.end(),
                                [&](const ManifestEntry& e) { return e.url == r.url && e.name == r.name; }));
    }
    for (const char* name : { "addlist.dat", "modifylist.dat" }) {
        HttpResponse r = httpGet(sim->port(), std::string("/Vistaro/sw/") + name);
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 200);
        // An empty list is the version line alone, not an empty file; parseCameraList() reads that
        // as zero records and rejects a file without any text.
        EXPECT_EQ(r.body, "1.000000\n") << name;
    }
}

TEST_F(DefaultSim, camera_page_names_the_camera)
{
    auto active = readList(sim->file("image.dat"));
    for (const ListRecord& r : active) {
        // One name with an apostrophe is enough: the first one found is checked and the test
        // returns. Running out of names is a failure, so a changed catalogue cannot turn this into
        // a test that checks nothing.
        if (r.name.find('\'') == std::string::npos)
            continue;
        HttpResponse page = httpGet(sim->port(), pathOf(r.pageUrl));
        ASSERT_TRUE(page.complete);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.headers["content-type"], "text/html");
        std::string escaped = r.name;
        escaped.replace(escaped.find('\''), 1, "&#39;");
        EXPECT_NE(page.body.find(escaped), std::string::npos) << page.body;
        return;
    }
    FAIL() << "no camera name with an apostrophe to check the escaping with";
}

TEST(Camsim, forced_size_without_faults)
{
    SimProcess sim;
    // Width and height are given together because camsim refuses --width alone, as the bad option
    // test shows.
    ASSERT_TRUE(sim.start({ "--cameras", "5", "--no-faults", "--width", "1920", "--height", "1080" }));
    auto active = readList(sim.file("image.dat"));
    EXPECT_EQ(active.size(), 7u); // 5 and the 2 for the remove list
    for (const ManifestEntry& e : parseManifest(sim.file("manifest")))
        EXPECT_TRUE(e.role == "good" || e.role == "removable" || e.role == "inactive") << e.role;
    for (const ListRecord& camera : active) {
        HttpResponse r = httpGet(sim.port(), pathOf(camera.url));
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 200);
        // Each active camera goes through the JPEG decoder, so a GIF among them would fail as well
        // as a wrong size.
        DecodedImage image = decodeJpeg(r.body);
        EXPECT_TRUE(image.ok && image.width == 1920 && image.height == 1080) << camera.url;
    }
}

TEST(Camsim, add_and_modify_lists_on_request)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({ "--cameras", "6", "--add", "3", "--modify", "2" }));
    auto active = readList(sim.file("image.dat"));
    auto inactive = readList(sim.file("inactive.dat"));

    auto added = readList(httpGet(sim.port(), "/Vistaro/sw/addlist.dat").body);
    ASSERT_EQ(added.size(), 3u);
    // An added camera must be new to both files, yet already be served before the viewer has
    // applied the list.
    for (const ListRecord& r : added) {
        EXPECT_FALSE(hasUrl(active, r.url) || hasUrl(inactive, r.url)) << r.url;
        EXPECT_EQ(httpGet(sim.port(), pathOf(r.url)).status, 200);
    }

    auto modified = readList(httpGet(sim.port(), "/Vistaro/sw/modifylist.dat").body);
    // Each modification is a pair, the old record followed by its replacement, so 2 modifications
    // make 4 records. The fatal check also keeps the index i + 1 below within the list.
    ASSERT_EQ(modified.size(), 4u);
    for (size_t i = 0; i < modified.size(); i += 2) {
        EXPECT_TRUE(contains(active, modified[i])) << "old record must match image.dat exactly: " << modified[i].name;
        EXPECT_NE(modified[i + 1].name, modified[i].name);
        EXPECT_EQ(modified[i + 1].url, modified[i].url);
    }
}

TEST(Camsim, stops_on_sigterm_and_sigint_even_mid_picture)
{
    for (int sig : { SIGTERM, SIGINT }) {
        SimProcess sim;
        // With a drip of 60 seconds the picture is sure to be unfinished when the signal arrives.
        ASSERT_TRUE(sim.start({ "--slow-seconds", "60" }));
        std::string slowPath;
        for (const ManifestEntry& e : parseManifest(sim.file("manifest")))
            if (e.role == "slow")
                slowPath = pathOf(e.url);
        int port = sim.port();
        // Keeps a request open while the main thread sends the signal. The response is ignored
        // because the connection is expected to break, and port and path are captured by value.
        std::thread reader([port, slowPath] { httpGet(port, slowPath, 30); });
        // Gives the thread time to connect and send its request before the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Zero means camsim handled the signal and exited by itself; death by the signal would be
        // reported as 143 for SIGTERM or 130 for SIGINT.
        EXPECT_EQ(sim.stop(sig, 15), 0) << "signal " << sig;
        reader.join();
    }
}

TEST(Camsim, exits_when_its_parent_is_gone)
{
    // A child that only sleeps plays the parent. The test remains the real parent of camsim and
    // can therefore still collect its exit status.
    pid_t parent = fork();
    if (parent == 0) {
        pause();
        // _exit() keeps the forked copy from running the test program's exit handlers.
        _exit(0);
    }
    ASSERT_GT(parent, 0);
    SimProcess sim;
    ASSERT_TRUE(sim.start({ "--parent-pid", std::to_string(parent) }));
    // Here -1 is the wanted result: camsim still runs after a second. waitExit() keeps the process
    // id in that case, so it can be called again below.
    EXPECT_EQ(sim.waitExit(1), -1) << "left while its parent lived";
    kill(parent, SIGKILL); // left unreaped for a moment: a zombie counts as gone too
    EXPECT_EQ(sim.waitExit(15), 0);
    waitpid(parent, nullptr, 0);
}

TEST(Camsim, refuses_bad_options_and_a_busy_port)
{
    const std::vector<std::vector<std::string>> bad = {
        { "--cameras", "0" },
        { "--cameras", "12abc" },
        { "--sizes", "352x" },
        { "--sizes", "352x288," },
        { "--width", "640" },
        { "--port", "70000" },
        { "--formats", "png" },
        { "--slow-seconds" },
        { "--no-faults=yes" },
        { "--bogus" },
        { "--dir", "" },
    };
    for (const auto& args : bad) {
        // Status 2 stands for refused arguments. If camsim accepted one of these it would keep
        // running until runCamsim() killed it and returned -1, which fails too.
        EXPECT_EQ(runCamsim(args, 10), 2) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
    EXPECT_EQ(runCamsim({ "--help" }, 10), 0);
    // The arguments are well formed but the parent directory does not exist, so this is status 1,
    // a failure while starting, and not 2.
    EXPECT_EQ(runCamsim({ "--dir", "/nonexistent-camsim-parent/demo" }, 10), 1);

    // The first simulator lives until the end of the test and holds its port while the second one
    // tries to use it.
    SimProcess first;
    ASSERT_TRUE(first.start({}));
    EXPECT_EQ(runCamsim({ "--port", std::to_string(first.port()) }, 10), 1);
}

} // namespace
