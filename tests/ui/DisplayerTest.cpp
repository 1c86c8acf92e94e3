/*
 * Checks that a picture handed to the displayer is saved to a file and that an external viewer is
 * started on it. A small shell script named showjpeg plays the viewer and leaves its arguments in
 * a file, which the tests poll for because the viewer runs as a separate process.
 */
#include "ui/DesktopDisplayerRoku.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/Image.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DisplayerFactory.h"

namespace {

class DisplayerTest : public UiTest {
protected:
    // A stand-in viewer that records how it was started.
    void writeViewer()
    {
        // The script writes under another name and then renames, so launched.txt never appears
        // half written.
        std::ofstream("showjpeg") << "#!/bin/sh\necho \"$0 $*\" > launched.tmp\nmv launched.tmp launched.txt\n";
        chmod("showjpeg", 0755);
    }
    std::unique_ptr<Image> picture()
    {
        Bmp_Error_Code err = Bmp_Success;
        auto image = std::make_unique<Image>(16, 8, 90, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        EXPECT_EQ(err, Bmp_Success);
        return image;
    }
    bool waitFor(bool (*done)(DesktopDisplayerRoku&), DesktopDisplayerRoku& d)
    {
        // Up to 500 rounds of 10 ms, about five seconds, before giving up.
        for (int i = 0; i < 500; ++i) {
            if (done(d)) return true;
            usleep(10 * 1000);
        }
        return false;
    }
};

TEST_F(DisplayerTest, saves_the_picture_and_starts_the_viewer_on_it)
{
    writeViewer();
    // The factory hands over a raw pointer, which the caller owns.
    std::unique_ptr<DesktopDisplayer> base(DisplayerFactory::getDisplayer());
    auto* d = dynamic_cast<DesktopDisplayerRoku*>(base.get());
    ASSERT_NE(d, nullptr);
    auto image = picture();
    d->showOnDesktop(image.get());

    std::ifstream saved("tmp-full.img", std::ios::binary);
    unsigned char magic[2] = {};
    saved.read(reinterpret_cast<char*>(magic), 2);
    // FF D8 opens every JPEG stream, so the content is JPEG despite the .img name.
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);

    ASSERT_TRUE(waitFor([](DesktopDisplayerRoku&) { return access("launched.txt", F_OK) == 0; }, *d));
    std::string args;
    std::getline(std::ifstream("launched.txt"), args);
    EXPECT_EQ(args, "showjpeg tmp-full.img");
    EXPECT_TRUE(logged("Launching showjpeg on image:"));
    EXPECT_TRUE(logged("tmp-full.img"));
    // The finished viewer does not stay a zombie.
    EXPECT_TRUE(waitFor([](DesktopDisplayerRoku& r) { return r.runningChildrenForTesting() == 0; }, *d));
}

TEST_F(DisplayerTest, missing_viewer_fails_quietly_and_is_reaped)
{
    DesktopDisplayerRoku d;
    auto image = picture();
    d.showOnDesktop(image.get());
    // A second launch right after the first, so that more than one failed child has to be reaped.
    d.showOnDesktop(image.get());
    EXPECT_TRUE(waitFor([](DesktopDisplayerRoku& r) { return r.runningChildrenForTesting() == 0; }, d));
    EXPECT_FALSE(logged("Fork failed"));
    d.showOnDesktop(nullptr); // nothing to show
}

} // namespace
