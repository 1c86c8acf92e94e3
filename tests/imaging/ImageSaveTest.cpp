// Saving: baseline quality-100 JPEG in red, green, blue order, and its errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "imaging/Image.h"
#include "tests/imaging/ImageTestSupport.h"
#include "tests/support/DiskFull.h"

#include <dirent.h>

using namespace imagetest;

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A True Color image whose planes hold distinct, recognisable values.
std::unique_ptr<Image> colourImage(long width, long height)
{
    Bmp_Error_Code err;
    auto image = std::make_unique<Image>(width, height, 0, 0, Image_Pattern_None,
                                         Image_Color_TrueColor, &err);
    for (long x = 0; x < width; ++x)
        for (long y = 0; y < height; ++y) {
            image->GetPlane(0)->SetPixel(x, y, static_cast<unsigned char>(x * 5 + y));
            image->GetPlane(1)->SetPixel(x, y, static_cast<unsigned char>(200 - y * 3));
            image->GetPlane(2)->SetPixel(x, y, static_cast<unsigned char>((x * y) & 0xFF));
        }
    return image;
}

class ImageSaveTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ImageSaveTest, output_is_what_cjpeg_writes_at_quality_100_baseline)
{
    if (!haveTool("cjpeg"))
        GTEST_SKIP() << "needs cjpeg";
    for (auto size : { std::pair<long, long> { 1, 1 }, { 45, 29 }, { 64, 200 } }) {
        SCOPED_TRACE(size.first);
        auto image = colourImage(size.first, size.second);
        // The same pixels as a PPM, in red, green, blue order.
        Rgb pixels { size.first, size.second, {} };
        for (long y = 0; y < size.second; ++y)
            for (long x = 0; x < size.first; ++x)
                for (int plane : { 0, 2, 1 })
                    pixels.samples.push_back(image->GetPlane(plane)->GetPixel(x, y));
        writePpm(dir.file("in.ppm"), pixels);
        ASSERT_TRUE(run("cjpeg -quality 100 -baseline -outfile '" + dir.file("ref.jpg") + "' '" + dir.file("in.ppm") + "'"));

        image->SetName(dir.file("out.jpg").c_str());
        Bmp_Error_Code err = Bmp_Success;
        ASSERT_EQ(image->Save(Image_Format_JPEG, &err), 0);
        EXPECT_EQ(err, Bmp_Success);
        EXPECT_EQ(readFile(dir.file("out.jpg")), readFile(dir.file("ref.jpg")));
    }
}

TEST_F(ImageSaveTest, failures)
{
    auto image = colourImage(8, 8);
    Bmp_Error_Code err = Bmp_Success;

    image->SetName(dir.file("gif.out").c_str());
    EXPECT_EQ(image->Save(Image_Format_GIF, &err), 1);
    EXPECT_EQ(err, Bmp_Success); // the code is left alone
    EXPECT_FALSE(exists(dir.file("gif.out")));

    image->SetName(dir.file("no/such/dir/out.jpg").c_str());
    EXPECT_EQ(image->SaveJpeg(&err), 1);
    EXPECT_EQ(err, Bmp_File_Error);

    // A full device: the library's write failure comes back as code 3.
    if (exists("/dev/full")) {
        image->SetName("/dev/full");
        err = Bmp_Success;
        EXPECT_EQ(image->SaveJpeg(&err), 1);
        EXPECT_EQ(err, Bmp_File_Error);
    }

    // An empty picture is refused by the library, not a crash.
    Image empty(0, 0, 0, 0, Image_Pattern_None, Image_Color_TrueColor, &err);
    empty.SetName(dir.file("empty.jpg").c_str());
    EXPECT_EQ(empty.SaveJpeg(&err), 1);
    EXPECT_EQ(err, Bmp_File_Error);
    EXPECT_FALSE(exists(dir.file("empty.jpg")));
}

TEST_F(ImageSaveTest, greyscale_image_saves_as_a_grey_jpeg)
{
    Bmp_Error_Code err;
    Image grey(20, 10, 90, 0, Image_Pattern_Fill, Image_Color_Greyscale, &err);
    grey.SetName(dir.file("grey.jpg").c_str());
    ASSERT_EQ(grey.SaveJpeg(&err), 0);
    Image loaded(dir.file("grey.jpg").c_str(), &err);
    ASSERT_EQ(err, Bmp_Success);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(loaded.GetPlane(p)->GetPixel(5, 5), 90);
}

// The prepared picture is read by the screen and by the next start: a save
// that fails half-way (here: the disk fills up) keeps the earlier picture
// whole and leaves no temporary file behind.
TEST_F(ImageSaveTest, failed_save_keeps_the_earlier_picture_whole)
{
    Bmp_Error_Code err;
    auto small = colourImage(16, 16);
    small->SetName(dir.file("full.jpg").c_str());
    ASSERT_EQ(small->SaveJpeg(&err), 0);
    const auto before = readFile(dir.file("full.jpg"));

    auto large = colourImage(400, 300);
    large->SetName(dir.file("full.jpg").c_str());
    int result = runWithDiskFullAfter(before.size() + 100, [&] {
        Bmp_Error_Code childErr = Bmp_Success;
        return large->SaveJpeg(&childErr) == 1 && childErr == Bmp_File_Error ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(dir.file("full.jpg")), before);

    int entries = 0;
    if (DIR* d = opendir(dir.file("").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++entries;
        closedir(d);
    }
    EXPECT_EQ(entries, 1);

    // A whole save replaces it.
    ASSERT_EQ(large->SaveJpeg(&err), 0);
    Image loaded(dir.file("full.jpg").c_str(), &err);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(loaded.GetWidth(), 400);
}

} // namespace
