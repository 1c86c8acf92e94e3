/*
 * Calls reshowLastPicture with different saved pictures and settings, and checks that bNext stays
 * false after each call. Input and result pass through globals: the fixture owns the list behind
 * pSavedCams, and a test sets the grid width or the start-up setting before the call. Picture
 * names are relative, so each test runs inside its own temporary directory.
 */
#include "app/LastPicture.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class LastPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalsForTesting();
        Log::resetForTesting();
        Log::disable();
        old = fs::current_path();
        // Process id and test name keep runs side by side out of each other's directory.
        dir = fs::temp_directory_path() / ("vistaro-lastpic-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        pSavedCams = new SavedCamList();
        pSavedCams->setSaveDownloadedImages(true);
        giDelaySeconds = 30;
    }
    void TearDown() override
    {
        delete pSavedCams;
        pSavedCams = nullptr;
        // Step out of the directory before deleting it, or the process would be left in one that
        // no longer exists.
        fs::current_path(old);
        fs::remove_all(dir);
        resetGlobalsForTesting();
        Log::resetForTesting();
    }
    fs::path old, dir;
};

// Whether the saved picture is there or not, the re-show leaves no raised
// next-camera request behind: one would end the first real picture's hold
// at once.
TEST_F(LastPicture, no_next_request_is_left_raised_whatever_the_saved_file)
{
    struct Case {
        const char* what;
        int grid;
        void (*make)(const char* name);
    };
    const Case cases[] = {
        { "missing file", 1, [](const char*) {} },
        { "unreadable file", 1, [](const char* name) { std::ofstream(name) << "not a picture"; } },
        { "readable picture", 1,
          [](const char* name) {
              Bmp_Error_Code err = Bmp_Success;
              Image img(64, 48, 90, 90, Image_Pattern_Fill, Image_Color_TrueColor, &err);
              img.SetName(name);
              img.SaveJpeg(&err);
          } },
        { "grid of missing files", 2, [](const char*) {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case made: without this the valid picture of the third case
        // would still be there for "grid of missing files".
        fs::remove("tmp.0003.img");
        c.make("tmp.0003.img");
        pSavedCams->appendEntry("Harbour", "tmp.0003.img", "http://127.0.0.1:9/a.jpg");
        giGridWidth = c.grid;
        bNext = false;
        reshowLastPicture();
        EXPECT_FALSE(bNext);
    }
}

TEST_F(LastPicture, nothing_happens_with_an_empty_list_or_the_setting_off)
{
    reshowLastPicture();
    EXPECT_FALSE(bNext);
    // With an entry in the list, the second call can no longer stop for want of one; what is
    // tested now is the setting.
    pSavedCams->appendEntry("Harbour", "tmp.0003.img", "http://127.0.0.1:9/a.jpg");
    bSetWallpaperAtStartup = false;
    reshowLastPicture();
    EXPECT_FALSE(bNext);
}

} // namespace
