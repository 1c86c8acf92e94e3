// Where an installed program finds its data, and the display-device check of
// the KMS/DRM driver.
#include "platform/DisplayDevice.h"
#include "platform/PlatformConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own and removes it with everything in it afterwards.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/vistaro-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Creates the missing parent folders too, and leaves a file of one byte.
    void touch(const fs::path& p)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p).put('x');
    }
    fs::path dir;
};

// The path of the program leads to the data: from usr/bin/vistaro up to usr, then down to
// share/vistaro. The expected value goes through canonical() because the answer has its symbolic
// links resolved. A bare name or an empty one has no folder to start from and gives "".
TEST_F(Scratch, installed_data_directory_is_share_vistaro_beside_bin)
{
    touch(dir / "usr/bin/vistaro");
    // Without graphics/ it is no install (a build directory, say).
    EXPECT_EQ(platform_config::installedDataDirectory((dir / "usr/bin/vistaro").string()), "");
    fs::create_directories(dir / "usr/share/vistaro/graphics");
    EXPECT_EQ(platform_config::installedDataDirectory((dir / "usr/bin/vistaro").string()),
              fs::canonical(dir / "usr/share/vistaro").string());
    EXPECT_EQ(platform_config::installedDataDirectory("vistaro"), "");
    EXPECT_EQ(platform_config::installedDataDirectory(""), "");
}

TEST(DataDirectory, a_program_run_from_its_build_uses_the_checkouts_assets)
{
    // A value left in the environment would override the folder found from the build. The override
    // is returned as it stands, even though /elsewhere need not exist.
    unsetenv("VISTARO_GRAPHICS_ROOT");
    EXPECT_TRUE(fs::is_directory(platform_config::dataDirectory() + "/graphics/common"));
    EXPECT_EQ(platform_config::graphicsRoot(), platform_config::dataDirectory() + "/graphics");
    EXPECT_TRUE(fs::exists(platform_config::dataDirectory() + "/Vistaro.roku.png"));
    setenv("VISTARO_GRAPHICS_ROOT", "/elsewhere", 1);
    EXPECT_EQ(platform_config::graphicsRoot(), "/elsewhere");
    unsetenv("VISTARO_GRAPHICS_ROOT");
}

// drmProblem() returns an empty string when a card can be used and a message otherwise. The steps
// build on each other in one folder: by-path and renderD128 do not count as cards, and card0 stays
// unusable when card1 is added.
TEST_F(Scratch, drm_device_missing_or_unusable_is_said_plainly)
{
    std::string dri = (dir / "dri").string();
    EXPECT_NE(display_device::drmProblem(dri).find("has no card node"), std::string::npos) << "no folder";
    fs::create_directories(dir / "dri/by-path");
    touch(dir / "dri/renderD128");
    EXPECT_NE(display_device::drmProblem(dri).find("has no card node"), std::string::npos) << "render node only";
    // A directory refuses to be opened for writing even for root, whom permission bits would not
    // stop.
    fs::create_directories(dir / "dri/card0"); // cannot be opened for writing
    EXPECT_NE(display_device::drmProblem(dri).find("cannot be opened (" + dri + "/card0: Is a directory)"),
              std::string::npos);
    // A plain file is enough, since the check needs a node that opens and not a real device.
    touch(dir / "dri/card1");
    EXPECT_EQ(display_device::drmProblem(dri), "") << "one usable card is enough";
}

TEST(DisplayDevice, kmsdrm_names_and_requested_driver)
{
    EXPECT_TRUE(display_device::isKmsDrm("kmsdrm"));
    EXPECT_TRUE(display_device::isKmsDrm("KMSDRM"));
    EXPECT_FALSE(display_device::isKmsDrm("x11"));
    EXPECT_FALSE(display_device::isKmsDrm(""));

    const char* sdl = std::getenv("SDL_VIDEODRIVER");
    // Copied into a string because the pointer from getenv may not survive the changes below.
    std::string sdlBefore = sdl ? sdl : "";
    unsetenv("VISTARO_VIDEO_DRIVER");
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(platform_config::videoDriver(), "");
    EXPECT_FALSE(platform_config::ownVideoDriver());
    // With neither variable set the answer is empty; SDL's own variable is used next, and
    // VISTARO_VIDEO_DRIVER wins over it when both are set.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_EQ(platform_config::videoDriver(), "x11");
    setenv("VISTARO_VIDEO_DRIVER", "kmsdrm", 1);
    EXPECT_EQ(platform_config::videoDriver(), "kmsdrm");
    EXPECT_TRUE(platform_config::ownVideoDriver());
    unsetenv("VISTARO_VIDEO_DRIVER");
    // Restores the value for the tests that follow. An empty value is treated as unset.
    if (sdlBefore.empty())
        unsetenv("SDL_VIDEODRIVER");
    else
        setenv("SDL_VIDEODRIVER", sdlBefore.c_str(), 1);
}

} // namespace
