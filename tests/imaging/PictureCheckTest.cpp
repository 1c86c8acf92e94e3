// Whether a download holds a picture, judged without decoding it: every cut
// of a real JPEG (baseline, progressive, with restart markers) is checked
// against what the loader itself makes of the same bytes.
#include <gtest/gtest.h>

#include "imaging/Image.h"
#include "imaging/PictureCheck.h"
#include "tests/imaging/ImageTestSupport.h"

using namespace imagetest;

namespace {

std::vector<unsigned char> realJpeg(const TempDir& dir, const std::string& options)
{
    Rgb pixels { 96, 64, std::vector<unsigned char>(96 * 64 * 3) };
    for (size_t i = 0; i < pixels.samples.size(); ++i)
        pixels.samples[i] = static_cast<unsigned char>(i * 7 + (i / 288) * 13);
    writePpm(dir.file("in.ppm"), pixels);
    std::string out = dir.file("out.jpg");
    EXPECT_TRUE(run("cjpeg " + options + " -outfile '" + out + "' '" + dir.file("in.ppm") + "'"));
    return readFile(out);
}

size_t firstScan(const std::vector<unsigned char>& jpeg)
{
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            return i;
    return 0;
}

} // namespace

TEST(PictureCheck, every_cut_of_a_jpeg_agrees_with_the_loader)
{
    if (!haveTool("cjpeg"))
        GTEST_SKIP() << "cjpeg not installed";
    TempDir dir;
    for (const char* options : { "", "-progressive", "-restart 1" }) {
        SCOPED_TRACE(options);
        std::vector<unsigned char> whole = realJpeg(dir, options);
        size_t scan = firstScan(whole);
        ASSERT_GT(scan, 0u);
        EXPECT_EQ(checkPictureBytes(whole.data(), whole.size()).state, PictureState::Whole);
        // Trailing bytes after the end marker change nothing.
        std::vector<unsigned char> padded = whole;
        padded.insert(padded.end(), 64, 0);
        EXPECT_EQ(checkPictureBytes(padded.data(), padded.size()).state, PictureState::Whole);
        for (size_t cut = 4; cut < whole.size(); ++cut) {
            std::string file = dir.file("cut.jpg");
            writeFile(file, std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
            PictureCheck check = checkPictureFile(file.c_str());
            Bmp_Error_Code err = Bmp_Success;
            Image loaded(file.c_str(), &err);
            SCOPED_TRACE(cut);
            if (cut <= scan) {
                EXPECT_EQ(check.state, PictureState::Unreadable);
                EXPECT_EQ(check.error, Bmp_File_Error);
            }
            // Shown exactly where the loader makes a picture of it.
            EXPECT_EQ(check.state == PictureState::Unreadable, err != Bmp_Success);
            if (err == Bmp_Success) {
                EXPECT_EQ(check.state, PictureState::Incomplete);
            }
        }
    }
}

TEST(PictureCheck, what_is_no_picture_says_so)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        Bmp_Error_Code error;
    } cases[] = {
        { "web page", "<!DOCTYPE html><html><body>Login</body></html>", Bmp_Unknown_Format },
        { "empty", "", Bmp_File_Error },
        { "three bytes", "\xFF\xD8\xFF", Bmp_File_Error },
        { "start marker only", std::string("\xFF\xD8\xFF\xD9", 4), Bmp_File_Error },
        { "broken GIF", "GIF89a\x10\x00", Bmp_Gif_Error },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file("x.img");
        writeFile(file, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        PictureCheck check = checkPictureFile(file.c_str());
        EXPECT_EQ(check.state, PictureState::Unreadable);
        EXPECT_EQ(check.error, c.error);
    }
    EXPECT_EQ(checkPictureFile(dir.file("missing.img").c_str()).state, PictureState::Unreadable);
}
