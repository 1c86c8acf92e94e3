#include "core/Globals.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Unprivileged.h"
#include "tests/update/UpdateTestHelpers.h"
#include "update/AddAlgorithm.h"
#include "update/CamListUpdater.h"
#include "update/DeleteAlgorithm.h"
#include "update/StartupUpdate.h"
#include "update/UpdateServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

bool lessByVerify = false;
bool refuse(int)
{
    lessByVerify = true;
    return false;
}

const Row kPier { "Pier", "http://cams.example/pier.jpg", "http://cams.example/", 4.5f };
const Row kBay { "Bay", "http://cams.example/bay.jpg", "http://cams.example/", -122.42f };
const Row kHill { "Hill", "http://cams.example/hill.jpg", "http://cams.example/h", 10.0f };
const Row kAlps { "Alps", "http://cams.example/alps.jpg", "http://cams.example/a", 8.0f };

// nginx serves <www>/Vistaro/sw/ on loopback; the test runs in its own
// working directory, where the lists are saved.
class UpdateDownload : public InWorkDir {
protected:
    void SetUp() override
    {
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        InWorkDir::SetUp();
        fs::create_directories(www.file("Vistaro/sw"));
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        base = server.url("/Vistaro/sw/");
        resetGlobalsForTesting();
        std::strcpy(m_savedHost, gaszUpdateServerHost);
        setenv("VISTARO_UPDATE_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    }
    void TearDown() override
    {
        if (!NginxServer::available())
            return;
        unsetenv("VISTARO_UPDATE_HOST");
        std::strcpy(gaszUpdateServerHost, m_savedHost);
        resetGlobalsForTesting();
        InWorkDir::TearDown();
    }
    void publish(const std::string& name, const std::vector<Row>& rows)
    {
        ASSERT_TRUE(www.write("Vistaro/sw/" + name, listFile(rows)));
    }
    void unpublish(const std::string& name) { fs::remove(www.file("Vistaro/sw/" + name)); }
    int requestsFor(const std::string& name) { return countOf(server.accessLog(), "GET /Vistaro/sw/" + name); }

    TempDir www { "vistaro-www" };
    NginxServer server { www.path() };
    std::string base;

private:
    char m_savedHost[256];
};

TEST_F(UpdateDownload, save_file_from_url_results)
{
    ASSERT_TRUE(www.write("Vistaro/sw/data.bin", std::string("abc\0def", 7)));
    RefusedPort refused;
    std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused.port()) + "/x";
    struct Case {
        std::string url, path;
        int result;
        Http_Error_Code err;
    } cases[] = {
        { base + "data.bin", "data.bin", 0, HTTP_ERROR_NONE },
        { "not a url", "x.bin", 30, HTTP_ERROR_BAD_URL },
        { "ftp://127.0.0.1/x", "x.bin", 20, HTTP_ERROR_UNSUPPORTED_PROTOCOL },
        { refusedUrl, "x.bin", 20, HTTP_ERROR_CONNECT },
        { base + "missing.dat", "x.bin", 20, HTTP_ERROR_NONE }, // 404: not saved
        { base + "data.bin", work.file("no/such/dir/x.bin"), 10, HTTP_ERROR_FILE },
    };
    for (const Case& c : cases) {
        Http_Error_Code err = HTTP_ERROR_INVALID_ARGUMENT;
        EXPECT_EQ(UpdateAlgorithm::SaveFileFromURL(c.url.c_str(), c.path.c_str(), &err), c.result) << c.url;
        EXPECT_EQ(err, c.err) << c.url;
    }
    EXPECT_EQ(slurp("data.bin"), std::string("abc\0def", 7));
    EXPECT_FALSE(fs::exists("x.bin"));
    EXPECT_FALSE(fs::exists("data.bin.part"));
}

TEST_F(UpdateDownload, remote_list_is_saved_under_its_own_name_and_applied)
{
    publish("removelist.dat", { kBay });
    CameraList active, inactive;
    addRows(active, { kPier, kBay });
    addRows(inactive, { kBay, kHill });
    DeleteAlgorithm del(&active, &inactive, base.c_str());
    del.ProcessCameraList("removelist.dat", DeleteVerifyFunc);
    EXPECT_EQ(rowsOf(active), (std::vector<Row> { kPier }));
    EXPECT_EQ(rowsOf(inactive), (std::vector<Row> { kHill }));
    EXPECT_EQ(slurp("removelist.dat"), listFile({ kBay }));
    EXPECT_EQ(countOf(logText(), "2 removes\n"), 1);
}

TEST_F(UpdateDownload, an_earlier_runs_file_is_used_when_the_server_has_none)
{
    // The earlier run's add list; the server has none now (404).
    ASSERT_TRUE(work.write("addlist.dat", listFile({ kHill, kAlps })));
    CameraList active, inactive;
    addRows(active, { kPier });
    AddAlgorithm add(&active, &inactive, base.c_str());
    add.ProcessCameraList("addlist.dat", AddVerifyFunc);
    EXPECT_EQ(requestsFor("addlist.dat"), 1);
    EXPECT_EQ(rowsOf(active), (std::vector<Row> { kPier, kHill, kAlps }));
    EXPECT_EQ(slurp("addlist.dat"), listFile({ kHill, kAlps })); // the error page did not replace it
    // Applied again, the adds change nothing, and the verify function is not asked.
    add.ProcessCameraList("addlist.dat", refuse);
    EXPECT_FALSE(lessByVerify);
    EXPECT_EQ(active.getSize(), 3u);
    EXPECT_EQ(countOf(logText(), "2 adds\n"), 1);
}

TEST_F(UpdateDownload, refused_verify_bad_list_and_no_list_change_nothing)
{
    CameraList active, inactive;
    addRows(active, { kPier, kBay });
    DeleteAlgorithm del(&active, &inactive, base.c_str());

    publish("removelist.dat", { kBay });
    lessByVerify = false;
    del.ProcessCameraList("removelist.dat", refuse);
    EXPECT_TRUE(lessByVerify);
    EXPECT_EQ(active.getSize(), 2u);

    ASSERT_TRUE(www.write("Vistaro/sw/removelist.dat", "2.000000\nBay\nhttp://cams.example/bay.jpg\nx\n1\n"));
    del.ProcessCameraList("removelist.dat", nullptr);
    EXPECT_EQ(active.getSize(), 2u);

    unpublish("removelist.dat");
    fs::remove("removelist.dat");
    del.ProcessCameraList("removelist.dat", nullptr);
    EXPECT_EQ(active.getSize(), 2u);
    EXPECT_FALSE(fs::exists("removelist.dat"));
}

TEST_F(UpdateDownload, overlong_url_is_refused_without_a_request)
{
    publish("removelist.dat", { kBay });
    CameraList active, inactive;
    addRows(active, { kBay });
    // 255 characters of base URL fit; with the remote name they would not.
    std::string longBase = base + std::string(255 - base.size() - 1, 'd') + "/";
    ASSERT_EQ(longBase.size(), 255u);
    DeleteAlgorithm del(&active, &inactive, longBase.c_str());
    EXPECT_EQ(del.SaveRemoteCameraList("removelist.dat", "removelist.dat"), 30);
    // A base URL that does not fit at all is dropped, not cut.
    DeleteAlgorithm tooLong(&active, &inactive, (longBase + "x").c_str());
    EXPECT_STREQ(tooLong.getBaseURL(), "");
    EXPECT_EQ(tooLong.SaveRemoteCameraList("removelist.dat", "removelist.dat"), 30);
    EXPECT_EQ(requestsFor(""), 0);
    EXPECT_FALSE(fs::exists("removelist.dat"));
}

TEST_F(UpdateDownload, updater_passes_use_their_files_and_verify_functions)
{
    publish("addlist.dat", { kHill });
    publish("modifylist.dat", { kPier, kAlps });
    publish("removelist.dat", { kBay });
    CameraList active, inactive;
    addRows(active, { kPier, kBay });
    CamListUpdater updater(&active, &inactive, nullptr, ModifyVerifyFunc, DeleteVerifyFunc, base.c_str());
    updater.updateAdds();
    updater.updateModifies();
    updater.updateDeletes();
    EXPECT_EQ(rowsOf(active), (std::vector<Row> { kAlps, kHill }));
    std::string log = logText();
    EXPECT_EQ(countOf(log, " adds\n"), 0); // no verify function: no line
    EXPECT_EQ(countOf(log, "1 modifies\n"), 1);
    EXPECT_EQ(countOf(log, "1 removes\n"), 1);
}

TEST_F(UpdateDownload, startup_update_removes_sorts_and_writes_both_lists)
{
    publish("removelist.dat", { kBay, kHill });
    CameraList active, inactive;
    addRows(active, { kPier, kBay, kAlps });
    addRows(inactive, { kHill, kPier });
    runStartupCatalogueUpdate(active, inactive);

    std::string log = logText();
    EXPECT_EQ(countOf(log, "Starting updates...\n"), 1);
    EXPECT_EQ(countOf(log, "2 removes\n"), 1);
    EXPECT_EQ(countOf(log, "Updates complete.\n"), 1);
    EXPECT_LT(log.find("Starting updates"), log.find("2 removes"));
    EXPECT_LT(log.find("2 removes"), log.find("Updates complete"));
    // By longitude, ascending.
    EXPECT_EQ(slurp("image.dat"), listFile({ kPier, kAlps }));
    EXPECT_EQ(slurp("inactive.dat"), listFile({ kPier }));
    EXPECT_EQ(requestsFor("removelist.dat"), 1);
    EXPECT_EQ(requestsFor("addlist.dat") + requestsFor("modifylist.dat"), 0);
}

TEST_F(UpdateDownload, startup_update_without_removes_only_sorts_and_writes_nothing)
{
    publish("removelist.dat", { kBay });
    bAcceptUpdateRemoves = false;
    sortField = CAM_ATTR_NAME;
    sortOrder = SORT_DESCENDING;
    CameraList active, inactive;
    addRows(active, { kBay, kPier, kAlps });
    runStartupCatalogueUpdate(active, inactive);
    sortField = CAM_ATTR_LONGITUDE;
    sortOrder = SORT_ASCENDING;

    EXPECT_EQ(server.accessLog(), "");
    EXPECT_FALSE(fs::exists("removelist.dat"));
    EXPECT_EQ(rowsOf(active), (std::vector<Row> { kPier, kBay, kAlps }));
    // Nothing changed, so nothing is written.
    EXPECT_FALSE(fs::exists("image.dat"));
    EXPECT_FALSE(fs::exists("inactive.dat"));
    EXPECT_EQ(countOf(logText(), "removes"), 0);
    EXPECT_EQ(countOf(logText(), "The update changed no camera list; none is written."), 1);
}

// Only the list the update changed is written back; the other file keeps
// its bytes, unsorted as it is.
TEST_F(UpdateDownload, startup_update_writes_only_the_changed_list)
{
    publish("removelist.dat", { kHill });
    std::string activeBytes = listFile({ kPier, kBay, kAlps });
    ASSERT_TRUE(work.write("image.dat", activeBytes));
    ASSERT_TRUE(work.write("inactive.dat", listFile({ kHill, kAlps })));
    CameraList active("image.dat"), inactive("inactive.dat");
    runStartupCatalogueUpdate(active, inactive);
    EXPECT_EQ(slurp("image.dat"), activeBytes);
    EXPECT_EQ(slurp("inactive.dat"), listFile({ kAlps }));
    EXPECT_EQ(rowsOf(active), (std::vector<Row> { kBay, kPier, kAlps }));
}

// A list that could not be read whole is never replaced: the update is not
// run, nothing is downloaded or written, and the log says why.
TEST_F(UpdateDownload, startup_update_leaves_lists_not_read_whole)
{
    publish("removelist.dat", { kBay });
    const std::string good = listFile({ kPier, kBay });
    const std::string record = "Bay\nhttp://cams.example/bay.jpg\nhttp://cams.example/\n-122.419998\n";
    struct Case {
        const char* what;
        std::string activeBytes; // empty: made by make
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        { "version 2", "2.000000\n" + record, nullptr, "not a camera list" },
        { "empty file", "", [] { std::ofstream("image.dat"); }, "not a camera list" },
        { "empty line inside", "1.000000\nPier\nu\np\n4.5\n\n" + record, nullptr, "read only in part (first loss at line 6)" },
        { "record cut short", "1.000000\n" + record + "Pier\nhttp://cams.example/pier.jpg\n", nullptr, "read only in part" },
        { "line too long", "1.000000\n" + std::string(2000, 'n') + "\nu\np\n1\n" + record, nullptr, "read only in part" },
        { "dangling link", "", [] { fs::create_symlink("nowhere.dat", "image.dat"); }, "cannot be read" },
        { "link loop", "", [] { fs::create_symlink("image.dat", "image.dat"); }, "cannot be read" },
        { "a directory", "", [] { fs::create_directory("image.dat"); }, "cannot be read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("image.dat");
        fs::remove("removelist.dat");
        if (c.make)
            c.make();
        else
            ASSERT_TRUE(work.write("image.dat", c.activeBytes));
        ASSERT_TRUE(work.write("inactive.dat", good));
        ASSERT_TRUE(work.write("test.log", ""));
        int requests = requestsFor("removelist.dat");
        {
            CameraList active("image.dat"), inactive("inactive.dat");
            runStartupCatalogueUpdate(active, inactive);
        }
        if (!c.make) {
            EXPECT_EQ(slurp("image.dat"), c.activeBytes);
        }
        EXPECT_EQ(fs::is_symlink("image.dat"), std::string(c.what).find("link") != std::string::npos);
        EXPECT_EQ(slurp("inactive.dat"), good);
        EXPECT_EQ(requestsFor("removelist.dat"), requests);
        EXPECT_FALSE(fs::exists("removelist.dat"));
        std::string log = logText();
        EXPECT_NE(log.find(std::string("image.dat ")), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("the catalogue update is skipped and no list is written"), std::string::npos) << log;
    }
}

// What editors save reads whole, so the update goes ahead.
TEST_F(UpdateDownload, startup_update_reads_byte_order_mark_and_carriage_returns)
{
    publish("removelist.dat", { kBay });
    std::string crOnly = listFile({ kPier, kBay });
    for (char& c : crOnly)
        if (c == '\n')
            c = '\r';
    ASSERT_TRUE(work.write("image.dat", "\xEF\xBB\xBF" + listFile({ kPier, kBay })));
    ASSERT_TRUE(work.write("inactive.dat", crOnly));
    CameraList active("image.dat"), inactive("inactive.dat");
    runStartupCatalogueUpdate(active, inactive);
    EXPECT_EQ(slurp("image.dat"), listFile({ kPier }));
    EXPECT_EQ(slurp("inactive.dat"), listFile({ kPier }));
}

TEST_F(UpdateDownload, startup_update_logs_lists_that_cannot_be_written)
{
    publish("removelist.dat", { kBay });
    fs::create_directory("image.dat");
    fs::create_directory("inactive.dat");
    CameraList active, inactive;
    addRows(active, { kBay, kPier });
    addRows(inactive, { kBay });
    runStartupCatalogueUpdate(active, inactive);
    std::string log = logText();
    EXPECT_EQ(countOf(log, "Error writing active camera list."), 1);
    EXPECT_EQ(countOf(log, "Error writing inactive camera list."), 1);
    EXPECT_EQ(countOf(log, "Updates complete.\n"), 1);
}

TEST_F(UpdateDownload, startup_update_leaves_a_read_only_list_alone)
{
    // The update changes the list, so it is written back, and that is refused.
    const Row zed { "Zed", "http://z/z.jpg", "http://z/", 9.0f };
    publish("removelist.dat", { zed });
    const std::string before = listFile({ zed, { "Abe", "http://a/a.jpg", "http://a/", 1.0f } });
    ASSERT_TRUE(work.write("image.dat", before));
    chmod(work.file("image.dat").c_str(), 0444);
    int result = runUnprivileged({ work.path(), work.file("image.dat") }, [] {
        CameraList active, inactive;
        active.read("image.dat");
        runStartupCatalogueUpdate(active, inactive);
        return 0;
    });
    ASSERT_EQ(result, 0) << "could not run as another user";
    std::string log = logText();
    EXPECT_EQ(countOf(log, "Error writing active camera list."), 1);
    EXPECT_EQ(countOf(log, "Error writing inactive camera list."), 0);
    EXPECT_EQ(slurp(work.file("image.dat")), before);
}

} // namespace
