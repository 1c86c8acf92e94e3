// The catalogue's edits: versions, checks, the list files, and what the
// running viewer drops when a camera goes.
#include "app/CatalogueService.h"

#include "catalogue/CameraList.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "tests/support/DiskFull.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kTwoCameras = "1.000000\n"
                                "Harbour\nhttp://127.0.0.1:9/harbour.jpg\nhttp://127.0.0.1:9/harbour.html\n4.500000\n"
                                "Bridge\nhttp://cam:secret@127.0.0.1:9/bridge.jpg\n\n-1.250000\n";
const char* const kOneInactive = "1.000000\n"
                                 "Old Pier\nhttp://127.0.0.1:9/pier.jpg\n\n0.000000\n";

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        old = fs::current_path();
        fs::current_path(dir.path());
        setenv("VISTARO_SETTINGS_DB", dir.file("settings.db").c_str(), 1);
        Log::resetForTesting();
        Log::setDestination(dir.file("test.log").c_str());
        resetGlobalsForTesting();
        forgetCatalogueKeyForTesting();
        openCameraHealth("");
        write("image.dat", kTwoCameras);
        write("inactive.dat", kOneInactive);
    }
    void TearDown() override
    {
        closeCatalogue();
        setCatalogueChangeListener({});
        delete pSavedCams;
        pSavedCams = nullptr;
        fs::current_path(old);
        Log::resetForTesting();
        unsetenv("VISTARO_SETTINGS_DB");
        resetGlobalsForTesting();
        openCameraHealth("");
    }

    void write(const std::string& name, const std::string& text) { ASSERT_TRUE(dir.write(name, text)); }
    std::string read(const std::string& name) const
    {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void load()
    {
        installCatalogue(std::make_unique<CameraList>("image.dat"), std::make_unique<CameraList>("inactive.dat"),
                         dir.file("image.dat"), dir.file("inactive.dat"));
    }
    static std::uint64_t version() { return catalogueSnapshot().version; }
    static std::vector<std::string> names(const std::vector<CatalogueCamera>& cameras)
    {
        std::vector<std::string> out;
        for (const auto& c : cameras)
            out.push_back(c.name);
        return out;
    }
    static std::string idOf(const std::string& name)
    {
        CatalogueSnapshot s = catalogueSnapshot();
        for (const auto* list : { &s.active, &s.inactive })
            for (const auto& c : *list)
                if (c.name == name)
                    return c.id;
        return "";
    }
    // What a list file reads back as, camera names in order.
    std::vector<std::string> namesInFile(const std::string& name) const
    {
        CameraList list(dir.file(name).c_str());
        std::vector<std::string> out;
        for (unsigned int i = 0; i < list.getSize(); ++i)
            out.push_back(list.getCameraAt(i)->getName());
        return out;
    }
    bool leftTemporaryFiles() const
    {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos)
                return true;
        return false;
    }

    TempDir dir { "vistaro-catalogue" };
    fs::path old;
};

TEST_F(Catalogue, edits_reach_the_files_and_the_snapshot_with_a_new_version_each)
{
    load();
    CatalogueSnapshot start = catalogueSnapshot();
    ASSERT_EQ(names(start.active), (std::vector<std::string> { "Harbour", "Bridge" }));
    ASSERT_EQ(names(start.inactive), (std::vector<std::string> { "Old Pier" }));
    EXPECT_EQ(start.active[1].url, "http://cam:secret@127.0.0.1:9/bridge.jpg") << "the snapshot is unmasked";
    EXPECT_EQ(start.active[0].page, "http://127.0.0.1:9/harbour.html");
    EXPECT_EQ(start.active[1].longitude, -1.25);
    EXPECT_TRUE(start.active[0].active);
    EXPECT_FALSE(start.inactive[0].active);
    EXPECT_EQ(icCams, 2);

    std::vector<std::uint64_t> heard;
    setCatalogueChangeListener([&](std::uint64_t v) { heard.push_back(v); });

    EditOutcome added = addCatalogueCamera(start.version, { "Beach", "http://127.0.0.1:9/beach.jpg", "", 12.5, true });
    ASSERT_EQ(added.result, EditResult::Ok) << added.message;
    EXPECT_EQ(added.id, catalogueIdOf("http://127.0.0.1:9/beach.jpg"));
    EXPECT_GT(added.version, start.version);
    EXPECT_EQ(namesInFile("image.dat"), (std::vector<std::string> { "Harbour", "Bridge", "Beach" }));
    EXPECT_EQ(icCams, 3);

    CameraPatch rename;
    rename.name = "Beach North";
    rename.longitude = -3.25;
    EditOutcome patched = patchCatalogueCamera(added.version, added.id, rename);
    ASSERT_EQ(patched.result, EditResult::Ok) << patched.message;
    EXPECT_EQ(patched.id, added.id) << "same URL, same id";
    EXPECT_NE(read("image.dat").find("Beach North\nhttp://127.0.0.1:9/beach.jpg\n\n-3.250000\n"), std::string::npos);
    CameraPatch west;
    west.longitude = -122.42;
    EditOutcome westward = patchCatalogueCamera(patched.version, added.id, west);
    ASSERT_EQ(westward.result, EditResult::Ok);
    EXPECT_EQ(catalogueSnapshot().active[2].longitude, -122.42) << "shown as given, not as the float's digits";

    CameraPatch park;
    park.active = false;
    EditOutcome moved = patchCatalogueCamera(westward.version, idOf("Harbour"), park);
    ASSERT_EQ(moved.result, EditResult::Ok) << moved.message;
    EXPECT_EQ(namesInFile("image.dat"), (std::vector<std::string> { "Bridge", "Beach North" }));
    EXPECT_EQ(namesInFile("inactive.dat"), (std::vector<std::string> { "Old Pier", "Harbour" }));

    EditOutcome removed = removeCatalogueCamera(moved.version, idOf("Old Pier"));
    ASSERT_EQ(removed.result, EditResult::Ok) << removed.message;
    EXPECT_EQ(namesInFile("inactive.dat"), (std::vector<std::string> { "Harbour" }));

    CatalogueSnapshot end = catalogueSnapshot();
    EXPECT_EQ(names(end.active), (std::vector<std::string> { "Bridge", "Beach North" }));
    EXPECT_EQ(names(end.inactive), (std::vector<std::string> { "Harbour" }));
    EXPECT_EQ(end.version, removed.version);
    EXPECT_EQ(heard, (std::vector<std::uint64_t> { added.version, patched.version, westward.version, moved.version, removed.version }));
    EXPECT_EQ(cameraUrlOf(idOf("Bridge")), "http://cam:secret@127.0.0.1:9/bridge.jpg");
    EXPECT_EQ(cameraUrlOf("0123456789abcdef"), "");
    EXPECT_FALSE(leftTemporaryFiles());
}

TEST_F(Catalogue, a_stale_version_changes_nothing)
{
    load();
    std::uint64_t v = version();
    ASSERT_EQ(addCatalogueCamera(v, { "Beach", "http://127.0.0.1:9/beach.jpg", "", 0, true }).result, EditResult::Ok);
    const std::string before = read("image.dat");
    const std::uint64_t now = version();
    CameraPatch patch;
    patch.name = "Renamed";
    struct Case {
        const char* what;
        std::function<EditOutcome()> edit;
    } cases[] = {
        { "add", [&] { return addCatalogueCamera(v, { "Other", "http://127.0.0.1:9/o.jpg", "", 0, true }); } },
        { "patch", [&] { return patchCatalogueCamera(v, idOf("Harbour"), patch); } },
        { "remove", [&] { return removeCatalogueCamera(v, idOf("Harbour")); } },
        { "future", [&] { return removeCatalogueCamera(now + 1, idOf("Harbour")); } },
        { "zero", [&] { return removeCatalogueCamera(0, idOf("Harbour")); } },
    };
    for (const Case& c : cases) {
        EditOutcome out = c.edit();
        EXPECT_EQ(out.result, EditResult::Stale) << c.what;
        EXPECT_EQ(out.version, now) << c.what << ": the current version comes back";
        EXPECT_NE(out.message.find("changed"), std::string::npos) << out.message;
    }
    EXPECT_EQ(read("image.dat"), before);
    EXPECT_EQ(version(), now);
    EXPECT_EQ(names(catalogueSnapshot().active), (std::vector<std::string> { "Harbour", "Bridge", "Beach" }));
}

TEST_F(Catalogue, bad_fields_are_refused_with_the_viewers_message)
{
    load();
    std::uint64_t v = version();
    const std::string before = read("image.dat");
    struct Case {
        CameraFields fields;
        const char* message;
    } cases[] = {
        { { "", "http://127.0.0.1:9/a.jpg", "", 0, true }, "A camera needs a name" },
        { { "   ", "http://127.0.0.1:9/a.jpg", "", 0, true }, "A camera needs a name" },
        { { "Two\nlines", "http://127.0.0.1:9/a.jpg", "", 0, true }, "Name holds a line break" },
        { { std::string(1023, 'n'), "http://127.0.0.1:9/a.jpg", "", 0, true }, "Name longer than 1022 bytes" },
        { { "A", "file:///etc/passwd", "", 0, true }, "Image URL: Unsupported URL protocol" },
        { { "A", "ftp://127.0.0.1/a.jpg", "", 0, true }, "Image URL: Unsupported URL protocol" },
        { { "A", "rtsp:///live", "", 0, true }, "Image URL: Bad URL format" },
        { { "A", "http://127.0.0.1:9/" + std::string(500, 'x'), "", 0, true }, "Image URL: URL longer than 511 bytes" },
        { { "A", "", "", 0, true }, "Image URL: Bad URL format" },
        // A raw "#" in the password: refused with the way to write it.
        { { "A", "rtsp://admin:Adm#n2024@127.0.0.1/live", "", 0, true },
          "Image URL: the user name or password holds a raw \"#\", \"/\" or \"?\": write them as %23, %2F and %3F" },
        { { "A", "http://127.0.0.1:9/a b.jpg", "", 0, true }, "Image URL: Bad URL format" },
        { { "A", "http://127.0.0.1:9/a.jpg\r\nX-Evil: 1", "", 0, true }, "Image URL: Bad URL format" },
        { { "A", "http://127.0.0.1:9/a.jpg", "page\r\n", 0, true }, "Web page holds a line break" },
        // Names that read as another (bidirectional overrides) or hide C1
        // controls are refused like the other control characters.
        { { "Harbour \xE2\x80\xAEgpj.exe", "http://127.0.0.1:9/a.jpg", "", 0, true }, "Name holds a line break" },
        { { "\xE2\x80\xAA"
            "A",
            "http://127.0.0.1:9/a.jpg", "", 0, true },
          "Name holds a line break" },
        { { "A\xE2\x81\xA6"
            "B\xE2\x81\xA9",
            "http://127.0.0.1:9/a.jpg", "", 0, true },
          "Name holds a line break" },
        { { "C1 \xC2\x85", "http://127.0.0.1:9/a.jpg", "", 0, true }, "Name holds a line break" },
        { { "C1 \xC2\x9F", "http://127.0.0.1:9/a.jpg", "", 0, true }, "Name holds a line break" },
        // Only the schemes the viewer fetches, and http(s) for the page.
        { { "A", "javascript:alert(1)", "", 0, true }, "Image URL: " },
        { { "A", "data:image/jpeg;base64,AAAA", "", 0, true }, "Image URL: " },
        { { "A", "http://127.0.0.1:9/a.jpg", "javascript:alert(1)", 0, true }, "Web page must be an http:// or https:// address" },
        { { "A", "http://127.0.0.1:9/a.jpg", "JavaScript://%0aalert(1)", 0, true }, "Web page must be an http:// or https:// address" },
        { { "A", "http://127.0.0.1:9/a.jpg", "data:text/html,<script>x</script>", 0, true }, "Web page must be an http:// or https:// address" },
        { { "A", "http://127.0.0.1:9/a.jpg", "www.example.com", 0, true }, "Web page must be an http:// or https:// address" },
        { { "A", "http://127.0.0.1:9/a.jpg", "", 200, true }, "Longitude must be a number from -180 to 180" },
        { { "A", "http://127.0.0.1:9/a.jpg", "", std::nan(""), true }, "Longitude must be a number from -180 to 180" },
        { { "A", "http://127.0.0.1:9/harbour.jpg", "", 0, false },
          "A camera with this image URL is already in the catalogue: Harbour" },
        { { "A", "http://127.0.0.1:9/pier.jpg", "", 0, true },
          "A camera with this image URL is already in the catalogue: Old Pier" },
    };
    for (const Case& c : cases) {
        EditOutcome out = addCatalogueCamera(v, c.fields);
        EXPECT_EQ(out.result, EditResult::BadField) << c.message;
        EXPECT_EQ(out.message.rfind(c.message, 0), 0u) << out.message;
    }
    // Names in any script, with their marks, are fine.
    EXPECT_EQ(addCatalogueCamera(v, { "Z\xC3\xBCrich \xE2\x80\x93 \xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9", "http://127.0.0.1:9/zurich.jpg", "HTTPS://example.com/z", 0, true }).result,
              EditResult::Ok);
    v = version();
    // The longest URL a slot holds is fine.
    std::string longest = "http://127.0.0.1:9/" + std::string(511 - 19, 'y');
    ASSERT_EQ(longest.size(), 511u);
    EXPECT_EQ(addCatalogueCamera(v, { "Long", longest, "", 0, true }).result, EditResult::Ok);
    // A camera that only streams is one more kind of camera.
    EXPECT_EQ(addCatalogueCamera(version(), { "Stream", "rtsp://u:p@127.0.0.1:8554/live", "", 0, true }).result,
              EditResult::Ok);

    // A patch is checked the same way, and the duplicate check leaves the
    // camera's own URL alone.
    std::uint64_t now = version();
    CameraPatch bad;
    bad.url = "file:///etc/passwd";
    EXPECT_EQ(patchCatalogueCamera(now, idOf("Harbour"), bad).message, "Image URL: Unsupported URL protocol");
    CameraPatch same;
    same.url = "http://127.0.0.1:9/harbour.jpg";
    EXPECT_EQ(patchCatalogueCamera(now, idOf("Harbour"), same).result, EditResult::Ok);
    CameraPatch taken;
    taken.url = "http://127.0.0.1:9/pier.jpg";
    EXPECT_EQ(patchCatalogueCamera(version(), idOf("Harbour"), taken).result, EditResult::BadField);
    EXPECT_EQ(removeCatalogueCamera(version(), "ffffffffffffffff").result, EditResult::NotFound);
}

TEST_F(Catalogue, a_list_not_read_whole_is_never_rewritten)
{
    // Each of these is a file the reader could not take whole.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        { "record cut short", [&] { write("image.dat", std::string(kTwoCameras) + "Cut\nhttp://127.0.0.1:9/cut.jpg\n"); },
          "image.dat read only in part (from line 10)" },
        { "text after the end", [&] { write("image.dat", std::string(kTwoCameras) + "\nLost\nhttp://127.0.0.1:9/l.jpg\n\n0\n"); },
          "image.dat read only in part" },
        { "version 2", [&] { write("image.dat", "2.000000\nA\nhttp://127.0.0.1:9/a.jpg\n\n0\n"); },
          "image.dat not a camera list" },
        { "a directory", [&] { fs::remove(dir.file("image.dat")); fs::create_directory(dir.file("image.dat")); },
          "image.dat cannot be read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("image.dat"));
        c.make();
        const std::string before = fs::is_directory(dir.file("image.dat")) ? "" : read("image.dat");
        load();
        std::uint64_t v = version();
        EditOutcome added = addCatalogueCamera(v, { "New", "http://127.0.0.1:9/new.jpg", "", 0, true });
        EXPECT_EQ(added.result, EditResult::NotWhole);
        EXPECT_EQ(added.message.rfind(c.reason, 0), 0u) << added.message;
        EXPECT_NE(added.message.find("not rewrite"), std::string::npos) << added.message;
        CameraPatch wake;
        wake.active = true;
        EXPECT_EQ(patchCatalogueCamera(v, idOf("Old Pier"), wake).result, EditResult::NotWhole)
            << "a move into the list writes it too";
        if (!catalogueSnapshot().active.empty()) {
            EXPECT_EQ(removeCatalogueCamera(v, catalogueSnapshot().active[0].id).result, EditResult::NotWhole);
        }
        if (!before.empty()) {
            EXPECT_EQ(read("image.dat"), before);
        }
        EXPECT_EQ(version(), v);
        // The other list, read whole, takes edits.
        EXPECT_EQ(addCatalogueCamera(v, { "Spare", "http://127.0.0.1:9/spare.jpg", "", 0, false }).result, EditResult::Ok);
        write("inactive.dat", kOneInactive);
    }
    // A missing file is an empty list, and is written.
    fs::remove_all(dir.file("image.dat"));
    load();
    EXPECT_EQ(addCatalogueCamera(version(), { "First", "http://127.0.0.1:9/first.jpg", "", 0, true }).result,
              EditResult::Ok);
    EXPECT_EQ(namesInFile("image.dat"), (std::vector<std::string> { "First" }));
}

TEST_F(Catalogue, a_failed_write_leaves_file_and_memory_as_they_were)
{
    load();
    const std::string active = read("image.dat"), inactive = read("inactive.dat");
    const CatalogueSnapshot before = catalogueSnapshot();
    auto same = [&before] {
        CatalogueSnapshot now = catalogueSnapshot();
        return now.version == before.version && names(now.active) == names(before.active)
            && names(now.inactive) == names(before.inactive) && icCams == 2;
    };
    CameraPatch park;
    park.active = false;
    CameraPatch wake;
    wake.active = true;
    struct Case {
        const char* what;
        std::function<EditOutcome()> edit;
    } cases[] = {
        { "add", [&] { return addCatalogueCamera(before.version, { "N", "http://127.0.0.1:9/n.jpg", "", 0, true }); } },
        { "remove", [&] { return removeCatalogueCamera(before.version, before.active[0].id); } },
        { "move out", [&] { return patchCatalogueCamera(before.version, before.active[0].id, park); } },
        { "move in", [&] { return patchCatalogueCamera(before.version, before.inactive[0].id, wake); } },
    };
    for (const Case& c : cases) {
        // Files may not grow past 40 bytes: every list write fails.
        int code = runWithDiskFullAfter(40, [&] {
            EditOutcome out = c.edit();
            if (out.result != EditResult::WriteFailed)
                return 1;
            if (out.message.find("Error writing") != 0)
                return 2;
            return same() ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(read("image.dat"), active) << c.what;
        EXPECT_EQ(read("inactive.dat"), inactive) << c.what;
        EXPECT_FALSE(leftTemporaryFiles()) << c.what;
    }
    // A move whose second write fails (inactive.dat became a directory the
    // file cannot replace) puts the first file back.
    fs::remove(dir.file("inactive.dat"));
    fs::create_directory(dir.file("inactive.dat"));
    EditOutcome out = patchCatalogueCamera(before.version, before.inactive[0].id, wake);
    EXPECT_EQ(out.result, EditResult::WriteFailed);
    EXPECT_EQ(out.message, "Error writing inactive camera list.");
    EXPECT_TRUE(same());
    EXPECT_EQ(read("image.dat"), active);
    EXPECT_FALSE(leftTemporaryFiles());
}

TEST_F(Catalogue, ids_are_stable_across_restarts_and_do_not_show_the_url)
{
    load();
    CatalogueSnapshot first = catalogueSnapshot();
    for (const auto& camera : first.active) {
        EXPECT_EQ(camera.id.size(), 16u);
        EXPECT_EQ(camera.id.find_first_not_of("0123456789abcdef"), std::string::npos) << camera.id;
        EXPECT_EQ(camera.url.find(camera.id), std::string::npos);
    }
    EXPECT_NE(first.active[0].id, first.active[1].id);

    // A restart: the key comes from the settings store again.
    closeCatalogue();
    forgetCatalogueKeyForTesting();
    load();
    CatalogueSnapshot second = catalogueSnapshot();
    ASSERT_EQ(second.active.size(), first.active.size());
    for (std::size_t i = 0; i < first.active.size(); ++i)
        EXPECT_EQ(second.active[i].id, first.active[i].id);
    EXPECT_EQ(second.inactive[0].id, first.inactive[0].id);
    EXPECT_GT(second.version, first.version) << "versions never repeat across restarts";

    // Another box (another settings store) gives other ids to the same URLs.
    closeCatalogue();
    setenv("VISTARO_SETTINGS_DB", dir.file("other.db").c_str(), 1);
    forgetCatalogueKeyForTesting();
    load();
    EXPECT_NE(catalogueSnapshot().active[0].id, first.active[0].id);
}

TEST_F(Catalogue, a_file_edited_by_hand_with_a_url_twice_still_has_distinct_ids)
{
    write("image.dat", std::string(kTwoCameras) + "Harbour again\nhttp://127.0.0.1:9/harbour.jpg\n\n0\n");
    load();
    CatalogueSnapshot s = catalogueSnapshot();
    ASSERT_EQ(s.active.size(), 3u);
    EXPECT_NE(s.active[0].id, s.active[2].id);
    ASSERT_EQ(removeCatalogueCamera(s.version, s.active[2].id).result, EditResult::Ok);
    EXPECT_EQ(namesInFile("image.dat"), (std::vector<std::string> { "Harbour", "Bridge" }));
}

TEST_F(Catalogue, a_masked_password_keeps_the_stored_one)
{
    load();
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        { "http://cam:***@127.0.0.1:9/bridge2.jpg", "http://cam:secret@127.0.0.1:9/bridge2.jpg" },
        { "http://admin:***@127.0.0.1:9/bridge3.jpg?x=1", "http://admin:secret@127.0.0.1:9/bridge3.jpg?x=1" },
        { "http://cam:new%40pw@127.0.0.1:9/bridge4.jpg", "http://cam:new%40pw@127.0.0.1:9/bridge4.jpg" },
        { "http://127.0.0.1:9/bridge5.jpg", "http://127.0.0.1:9/bridge5.jpg" },
    };
    for (const Case& c : cases) {
        // Back to the secret each time.
        std::string id = catalogueSnapshot().active[1].id;
        CameraPatch reset;
        reset.url = "http://cam:secret@127.0.0.1:9/bridge.jpg";
        ASSERT_EQ(patchCatalogueCamera(version(), id, reset).result, EditResult::Ok);
        id = catalogueSnapshot().active[1].id;
        CameraPatch patch;
        patch.url = c.given;
        EditOutcome out = patchCatalogueCamera(version(), id, patch);
        ASSERT_EQ(out.result, EditResult::Ok) << c.given << ": " << out.message;
        EXPECT_EQ(cameraUrlOf(out.id), c.stored);
        EXPECT_NE(read("image.dat").find(std::string("\n") + c.stored + "\n"), std::string::npos) << c.given;
    }
    // Trying the edited URL before saving it signs in the same way.
    CameraPatch secret;
    secret.url = "http://cam:secret@127.0.0.1:9/bridge.jpg";
    EditOutcome back = patchCatalogueCamera(version(), catalogueSnapshot().active[1].id, secret);
    ASSERT_EQ(back.result, EditResult::Ok);
    std::string problem;
    EXPECT_EQ(urlWithStoredPassword(back.id, "http://cam:***@127.0.0.1:9/try.jpg", &problem),
              "http://cam:secret@127.0.0.1:9/try.jpg");
    EXPECT_EQ(urlWithStoredPassword(back.id, "HTTP://cam:***@127.0.0.1:9/try.jpg", &problem),
              "HTTP://cam:secret@127.0.0.1:9/try.jpg");
    EXPECT_EQ(urlWithStoredPassword("ffffffffffffffff", "http://cam:***@127.0.0.1:9/try.jpg", &problem),
              "http://cam:***@127.0.0.1:9/try.jpg");
    EXPECT_EQ(problem, "");
    // Never to another scheme, host or port: the password is typed again.
    for (const char* elsewhere : { "http://cam:***@127.0.0.2:9/try.jpg", "http://cam:***@127.0.0.1:10/try.jpg",
                                   "https://cam:***@127.0.0.1:9/try.jpg", "http://cam:***@evil.example/x?127.0.0.1:9",
                                   "http://cam:***@127.0.0.1/bridge.jpg" }) {
        problem.clear();
        EXPECT_EQ(urlWithStoredPassword(back.id, elsewhere, &problem), elsewhere);
        EXPECT_EQ(problem, kRetypePassword) << elsewhere;
        CameraPatch moved;
        moved.url = elsewhere;
        EditOutcome refused = patchCatalogueCamera(version(), back.id, moved);
        EXPECT_EQ(refused.result, EditResult::BadField) << elsewhere;
        EXPECT_EQ(refused.message, kRetypePassword);
        EXPECT_EQ(cameraUrlOf(back.id), "http://cam:secret@127.0.0.1:9/bridge.jpg");
    }

    // A camera stored without a password keeps none.
    CameraPatch plain;
    plain.url = "http://viewer@127.0.0.1:9/plain.jpg";
    std::string id = catalogueSnapshot().active[0].id;
    EditOutcome out = patchCatalogueCamera(version(), id, plain);
    ASSERT_EQ(out.result, EditResult::Ok);
    CameraPatch masked;
    masked.url = "http://viewer:***@127.0.0.1:9/plain2.jpg";
    out = patchCatalogueCamera(version(), out.id, masked);
    ASSERT_EQ(out.result, EditResult::Ok);
    EXPECT_EQ(cameraUrlOf(out.id), "http://viewer@127.0.0.1:9/plain2.jpg");
}

TEST_F(Catalogue, a_removed_camera_leaves_the_grid_list_and_its_health_record)
{
    load();
    pSavedCams = new SavedCamList;
    pSavedCams->setSaveDownloadedImages(true);
    write("tmp.0000.img", "a");
    write("tmp.0001.img", "b");
    pSavedCams->appendEntry("Harbour", "tmp.0000.img", "http://127.0.0.1:9/harbour.jpg");
    pSavedCams->appendEntry("Bridge", "tmp.0001.img", "http://cam:secret@127.0.0.1:9/bridge.jpg");
    pSavedCams->appendEntry("Harbour", "tmp.0000.img", "http://127.0.0.1:9/harbour.jpg");
    for (const char* url : { "http://127.0.0.1:9/harbour.jpg", "http://cam:secret@127.0.0.1:9/bridge.jpg" }) {
        HealthRecord r;
        r.url = url;
        r.lastSuccess = 5;
        r.pictureFile = std::string(url).find("harbour") != std::string::npos ? "tmp.0000.img" : "tmp.0001.img";
        r.contentHash = contentHashOfFile(r.pictureFile);
        cameraHealth().put(r);
    }
    EXPECT_EQ(cameraPictureFile(idOf("Harbour")), dir.file("tmp.0000.img"));

    std::string harbour = idOf("Harbour");
    ASSERT_EQ(removeCatalogueCamera(version(), harbour).result, EditResult::Ok);
    ASSERT_EQ(pSavedCams->size(), 1);
    EXPECT_STREQ(pSavedCams->getDescription(0), "Bridge");
    EXPECT_FALSE(cameraHealth().find("http://127.0.0.1:9/harbour.jpg"));
    EXPECT_TRUE(cameraHealth().find("http://cam:secret@127.0.0.1:9/bridge.jpg"));
    EXPECT_EQ(cameraPictureFile(harbour), "");

    // Parked, a camera leaves the grid but keeps its record.
    CameraPatch park;
    park.active = false;
    ASSERT_EQ(patchCatalogueCamera(version(), idOf("Bridge"), park).result, EditResult::Ok);
    EXPECT_EQ(pSavedCams->size(), 0);
    EXPECT_TRUE(cameraHealth().find("http://cam:secret@127.0.0.1:9/bridge.jpg"));
    EXPECT_EQ(cameraPictureFile(idOf("Bridge")), dir.file("tmp.0001.img"));
}

TEST_F(Catalogue, removing_before_the_current_camera_keeps_pointing_at_it)
{
    write("image.dat", "1.000000\nA\nhttp://127.0.0.1:9/a.jpg\n\n0\nB\nhttp://127.0.0.1:9/b.jpg\n\n0\n"
                       "C\nhttp://127.0.0.1:9/c.jpg\n\n0\nD\nhttp://127.0.0.1:9/d.jpg\n\n0\n");
    load();
    iiCurrent = 2; // C
    ASSERT_EQ(removeCatalogueCamera(version(), idOf("A")).result, EditResult::Ok);
    EXPECT_EQ(iiCurrent, 1);
    ASSERT_EQ(removeCatalogueCamera(version(), idOf("D")).result, EditResult::Ok);
    EXPECT_EQ(iiCurrent, 1);
    ASSERT_EQ(removeCatalogueCamera(version(), idOf("C")).result, EditResult::Ok);
    EXPECT_EQ(iiCurrent, 1) << "the camera after it is next; the scheduler wraps past the end";
    EXPECT_EQ(icCams, 1);
}

TEST_F(Catalogue, concurrent_edits_and_readers_keep_every_answered_edit)
{
    load();
    std::atomic<bool> stop { false };
    std::atomic<int> added { 0 };
    std::vector<std::thread> editors;
    for (int t = 0; t < 4; ++t)
        editors.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                std::string url = "http://127.0.0.1:9/t" + std::to_string(t) + "-" + std::to_string(i) + ".jpg";
                for (;;) {
                    EditOutcome out = addCatalogueCamera(version(), { "Cam", url, "", 0, (i % 2) == 0 });
                    if (out.result == EditResult::Ok) {
                        ++added;
                        break;
                    }
                    ASSERT_EQ(out.result, EditResult::Stale) << out.message;
                }
            }
        });
    std::thread reader([&] {
        while (!stop) {
            CatalogueReader r;
            for (unsigned int i = 0; i < r.active().getSize(); ++i)
                ASSERT_NE(r.active().getCameraAt(i)->getURL(), nullptr);
        }
    });
    std::thread snapshots([&] {
        while (!stop)
            (void)catalogueSnapshot();
    });
    for (auto& e : editors)
        e.join();
    stop = true;
    reader.join();
    snapshots.join();
    EXPECT_EQ(added, 60);
    CatalogueSnapshot s = catalogueSnapshot();
    // Each editor puts 8 cameras into the active list and 7 into the other.
    EXPECT_EQ(s.active.size(), 2u + 32u);
    EXPECT_EQ(s.inactive.size(), 1u + 28u);
    EXPECT_EQ(namesInFile("image.dat").size(), 34u);
    EXPECT_EQ(namesInFile("inactive.dat").size(), 29u);
}

} // namespace
