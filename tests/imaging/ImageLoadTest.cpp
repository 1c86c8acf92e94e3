// Loading: recognition by content, JPEG and GIF decoding compared with
// outside decoders, and broken or hostile files.
#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/Bitmap.h"
#include "imaging/Image.h"
#include "tests/imaging/ImageTestSupport.h"

using namespace imagetest;

namespace {

// For tests that need only the result: the image, with any pixels it holds in the decode budget,
// is gone when this returns.
Bmp_Error_Code loadCode(const std::string& path)
{
    Bmp_Error_Code err = Bmp_Success;
    Image image(path.c_str(), &err);
    return err;
}

// A real JPEG made by cjpeg from a PPM of the given pixels.
std::string makeJpeg(const TempDir& dir, const std::string& name, const Rgb& pixels,
                     const std::string& options = "")
{
    // The PPM stays beside the JPEG under the same base name, so a second call with the same name
    // replaces both files.
    writePpm(dir.file(name + ".ppm"), pixels);
    std::string out = dir.file(name + ".jpg");
    // EXPECT rather than ASSERT, since a fatal check can only be used in a function returning
    // void. After a failure the caller still gets the path.
    EXPECT_TRUE(run("cjpeg " + options + " -outfile '" + out + "' '" + dir.file(name + ".ppm") + "'"));
    return out;
}

// Gives each channel its own formula, so that swapped planes, rows or columns show up. The casts
// keep the low 8 bits: at x = 8, y = 2 the third sample is 255 - 10 + 72 = 317, stored as 61.
Rgb pattern(long width, long height)
{
    Rgb image { width, height, std::vector<unsigned char>(width * height * 3) };
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            unsigned char* p = &image.samples[(y * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 7 + y * 3);
            p[1] = static_cast<unsigned char>(x * x + y * 11);
            p[2] = static_cast<unsigned char>(255 - y * 5 + (x & 8) * 9);
        }
    return image;
}

// Sets the frame size in the first SOF marker of a JPEG.
void patchJpegSize(std::vector<unsigned char>& jpeg, int width, int height)
{
    // The search begins behind the two bytes of the start marker. A frame header holds the marker,
    // two length bytes and one precision byte, then height and width with the high byte first,
    // hence offsets 5 to 8. The bound on i keeps the last write inside the file. The compressed
    // data stay as they were, so only the claimed size changes.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height & 0xFF);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width & 0xFF);
            return;
        }
    ADD_FAILURE() << "no SOF marker";
}

class ImageLoadTest : public ::testing::Test {
protected:
    // Skipping in SetUp() keeps the test body from running, so a machine without these tools
    // reports skipped tests and not failed ones.
    void SetUp() override
    {
        if (!haveTool("cjpeg") || !haveTool("djpeg") || !haveTool("convert"))
            GTEST_SKIP() << "needs cjpeg, djpeg and ImageMagick";
    }
    TempDir dir;
};

TEST_F(ImageLoadTest, recognises_files_by_content_not_name)
{
    writeFile(dir.file("three.gif"), { 'G', 'I', 'F' });
    writeFile(dir.file("notgif.gif"), { 'G', 'I', 'F', '8', '9', 'a', 1, 2, 3 });
    writeFile(dir.file("picture.jpg"), { 0x89, 'P', 'N', 'G', 13, 10, 26, 10 });
    std::string jpeg = makeJpeg(dir, "cam", pattern(16, 8));
    // The bytes are the same; only the extension now contradicts them.
    ASSERT_TRUE(run("cp '" + jpeg + "' '" + dir.file("cam.gif") + "'"));

    const struct {
        std::string path;
        Bmp_Error_Code code;
    } cases[] = {
        { dir.file("missing.jpg"), Bmp_File_Error },
        { dir.file("three.gif"), Bmp_File_Error }, // shorter than 4 bytes
        { dir.file("notgif.gif"), Bmp_Gif_Error }, // "GIF" but no valid GIF
        { dir.file("picture.jpg"), Bmp_Unknown_Format },
        { dir.file("cam.gif"), Bmp_Success }, // JPEG content wins over the name
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadCode(c.path), c.code) << c.path;

    Bmp_Error_Code err;
    // Loading keeps the path as given for the name, while the format comes from the content.
    Image image(dir.file("cam.gif").c_str(), &err);
    EXPECT_STREQ(image.GetFormat(), "JPEG");
    EXPECT_STREQ(image.GetName(), dir.file("cam.gif").c_str());
}

TEST_F(ImageLoadTest, jpeg_decodes_like_djpeg_in_red_blue_green_planes)
{
    // Each row exercises another path through the decoder: shared chroma samples, several scans, a
    // single component, colours stored without conversion, arithmetic coding and restart markers.
    // Most sizes are no multiple of 8, so blocks at the right and bottom edges are only partly
    // shown.
    const struct {
        const char* name;
        long width, height;
        const char* options;
    } cases[] = {
        { "plain", 37, 21, "-quality 90" },
        { "sub420", 64, 48, "-quality 75 -sample 2x2" },
        { "progressive", 33, 70, "-progressive" },
        { "grey", 19, 17, "-grayscale" },
        { "tall", 3, 150, "" },
        { "rgb_stored", 21, 13, "-rgb" },
        { "arithmetic", 30, 20, "-arithmetic" },
        { "restarts", 50, 40, "-restart 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = makeJpeg(dir, c.name, pattern(c.width, c.height), c.options);
        // With -pnm, djpeg writes a PGM for the greyscale case and a PPM for the others, so
        // readPnm() has to take both.
        ASSERT_TRUE(run("djpeg -pnm -outfile '" + dir.file("ref.pnm") + "' '" + jpeg + "'"));
        Rgb reference;
        ASSERT_TRUE(readPnm(dir.file("ref.pnm"), &reference));
        Bmp_Error_Code err;
        Image image(jpeg.c_str(), &err);
        ASSERT_EQ(err, Bmp_Success);
        // This holds for the greyscale JPEG too: it is loaded as a colour picture.
        EXPECT_STREQ(image.GetColorType(), "True Color");
        EXPECT_TRUE(samePixels(image, reference));
    }
}

TEST_F(ImageLoadTest, jpeg_written_by_imagemagick_decodes_like_djpeg)
{
    std::string jpeg = dir.file("im.jpg");
    // The gradient is made only if the plasma command fails. Either picture will do, because the
    // reference is decoded from the same file.
    ASSERT_TRUE(run("convert -size 90x60 plasma:fractal -seed 3 -quality 85 '" + jpeg + "'") || run("convert -size 90x60 gradient:red-blue -quality 85 '" + jpeg + "'"));
    ASSERT_TRUE(run("djpeg -pnm -outfile '" + dir.file("ref.pnm") + "' '" + jpeg + "'"));
    Rgb reference;
    ASSERT_TRUE(readPnm(dir.file("ref.pnm"), &reference));
    Bmp_Error_Code err;
    Image image(jpeg.c_str(), &err);
    ASSERT_EQ(err, Bmp_Success);
    EXPECT_TRUE(samePixels(image, reference));
}

TEST_F(ImageLoadTest, broken_jpeg_fails_with_code_3_and_the_process_goes_on)
{
    std::vector<unsigned char> good = readFile(makeJpeg(dir, "good", pattern(40, 40)));
    // The first two bytes are a valid JPEG start, so the file is recognised as JPEG and fails in
    // the decoder, not as an unknown format.
    std::vector<unsigned char> garbage = { 0xFF, 0xD8, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 };
    // 20 bytes are the start marker and the 18 byte JFIF segment that cjpeg writes after it: a
    // clean beginning with no frame at all.
    std::vector<unsigned char> headerOnly(good.begin(), good.begin() + 20);
    // Length and scan data stay as they are, but without its quantisation tables the picture
    // cannot be rebuilt.
    std::vector<unsigned char> corrupt = good;
    for (size_t i = 0; i + 1 < corrupt.size(); ++i) // wreck the quantisation tables' markers
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xDB)
            corrupt[i + 1] = 0xDE;
    for (const auto& bytes : { garbage, headerOnly, corrupt }) {
        writeFile(dir.file("bad.jpg"), bytes);
        Bmp_Error_Code err = Bmp_Success;
        Image image(dir.file("bad.jpg").c_str(), &err);
        EXPECT_EQ(err, Bmp_File_Error);
        // A failed load must leave no half-filled plane behind.
        EXPECT_EQ(image.GetPlane(0), nullptr);
    }
    // A valid CMYK JPEG: the library cannot give RGB for it.
    ASSERT_TRUE(run("convert -size 16x16 xc:red -colorspace CMYK '" + dir.file("cmyk.jpg") + "'"));
    EXPECT_EQ(loadCode(dir.file("cmyk.jpg")), Bmp_File_Error);
    // Still here, and the next good file loads.
    EXPECT_EQ(loadCode(dir.file("good.jpg")), Bmp_Success);
}

TEST_F(ImageLoadTest, jpeg_cut_short_still_loads_with_the_missing_part_filled)
{
    std::vector<unsigned char> good = readFile(makeJpeg(dir, "long", pattern(64, 64)));
    // This removes the end marker and the last part of the scan, while the header with the full
    // size stays. The library treats the missing data as a warning, not as an error.
    good.resize(good.size() * 2 / 3);
    writeFile(dir.file("cut.jpg"), good);
    Bmp_Error_Code err;
    Image image(dir.file("cut.jpg").c_str(), &err);
    EXPECT_EQ(err, Bmp_Success);
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.GetHeight(), 64);
}

TEST_F(ImageLoadTest, jpeg_claiming_an_enormous_size_is_refused_with_code_2)
{
    std::vector<unsigned char> jpeg = readFile(makeJpeg(dir, "small", pattern(16, 16)));
    // Just above the limit, and the largest a JPEG can claim.
    const int sizes[][2] = { { 8193, 8192 }, { 65500, 65500 } };
    static_assert(8193L * 8192 > Image::Max_Load_Pixels);
    for (const auto& size : sizes) {
        // The same bytes are patched again on each round; the new size simply replaces the last
        // one.
        patchJpegSize(jpeg, size[0], size[1]);
        writeFile(dir.file("bomb.jpg"), jpeg);
        EXPECT_EQ(loadCode(dir.file("bomb.jpg")), Bmp_Out_Of_Memory);
    }
}

TEST_F(ImageLoadTest, progressive_jpeg_repeating_scans_without_end_is_refused)
{
    std::vector<unsigned char> jpeg = readFile(makeJpeg(dir, "prog", pattern(32, 32), "-progressive"));
    // Finds where the last scan starts. Inside compressed data a 0xFF byte is followed by 0, so
    // the scan's own data cannot be mistaken for a marker.
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // The ranges below drop the last two bytes as the end marker, which is only right if the file
    // really ends with it.
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    const std::vector<unsigned char> scan(jpeg.begin() + lastScan, jpeg.end() - 2);
    // Builds the file without its end marker, adds the last scan the given number of times and
    // closes it again. The Huffman tables that the scan needs were defined earlier in the file, so
    // the copies can be decoded.
    auto repeated = [&](int times) {
        std::vector<unsigned char> out(jpeg.begin(), jpeg.end() - 2);
        for (int i = 0; i < times; ++i)
            out.insert(out.end(), scan.begin(), scan.end());
        out.insert(out.end(), { 0xFF, 0xD9 });
        return out;
    };
    writeFile(dir.file("some.jpg"), repeated(20)); // odd, but a picture
    EXPECT_EQ(loadCode(dir.file("some.jpg")), Bmp_Success);
    // The limit on scans lies somewhere between these two files. The picture is only 32 x 32, so
    // its size cannot be the reason for the refusal.
    writeFile(dir.file("endless.jpg"), repeated(600));
    EXPECT_EQ(loadCode(dir.file("endless.jpg")), Bmp_File_Error);
}

TEST_F(ImageLoadTest, gif_written_by_imagemagick_decodes_like_imagemagick)
{
    // The interlaced cases have heights of 10, 37 and 16, so passes that end unevenly are covered
    // as well as a height divisible by 8.
    const struct {
        const char* name;
        const char* make;
        bool grey;
    } cases[] = {
        { "colour", "-size 23x10 gradient:red-blue -colors 200", false },
        { "colour_interlaced", "-size 23x10 gradient:red-blue -colors 200 -interlace GIF", false },
        { "tall_interlaced", "-size 5x37 gradient:yellow-navy -colors 64 -interlace GIF", false },
        { "grey", "-size 16x16 gradient: -colorspace Gray -colors 16", true },
        { "grey_interlaced", "-size 16x16 gradient: -colorspace Gray -colors 16 -interlace GIF", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string gif = dir.file(std::string(c.name) + ".gif");
        ASSERT_TRUE(run(std::string("convert ") + c.make + " '" + gif + "'"));
        // Depth 8 gives one byte per sample, and the ppm: prefix gives three channels even for a
        // grey picture.
        ASSERT_TRUE(run("convert '" + gif + "' -depth 8 ppm:'" + dir.file("ref.ppm") + "'"));
        Rgb reference;
        ASSERT_TRUE(readPnm(dir.file("ref.ppm"), &reference));
        Bmp_Error_Code err;
        Image image(gif.c_str(), &err);
        ASSERT_EQ(err, Bmp_Success);
        EXPECT_STREQ(image.GetFormat(), "GIF");
        // A map of greys (v, v, v) is colour by the loader's rule.
        EXPECT_STREQ(image.GetColorType(), "True Color");
        EXPECT_TRUE(samePixels(image, reference));
    }
}

// These tests build their GIFs byte by byte with makeGif(), so they need no outside tools and can
// produce files that an ordinary encoder would not write.
class GifRulesTest : public ::testing::Test {
protected:
    // Every call overwrites the same file. The image is handed out after a failure too, so callers
    // must go by the returned code.
    Bmp_Error_Code load(const std::vector<unsigned char>& gif, std::unique_ptr<Image>* out = nullptr)
    {
        writeFile(dir.file("test.gif"), gif);
        Bmp_Error_Code err = Bmp_Success;
        auto image = std::make_unique<Image>(dir.file("test.gif").c_str(), &err);
        if (out)
            *out = std::move(image);
        return err;
    }
    // Indices run row by row and point into the global map. The offset and the interlace flag keep
    // their defaults until a test changes them.
    static GifFrame frame(int width, int height, std::vector<unsigned char> indices)
    {
        GifFrame f;
        f.width = width;
        f.height = height;
        f.indices = std::move(indices);
        return f;
    }
    TempDir dir;
};

TEST_F(GifRulesTest, black_and_white_map_gives_three_equal_planes)
{
    std::unique_ptr<Image> image;
    ASSERT_EQ(load(makeGif(3, 2, { 0, 0, 0, 255, 255, 255 }, { frame(3, 2, { 0, 1, 0, 1, 1, 0 }) }), &image),
              Bmp_Success);
    EXPECT_STREQ(image->GetColorType(), "True Color");
    const unsigned char expected[2][3] = { { 0, 255, 0 }, { 255, 255, 0 } };
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image->GetPlane(p)->GetPixel(x, y), expected[y][x]) << p << x << y;
}

TEST_F(GifRulesTest, map_where_blue_is_red_equals_green_is_greyscale_of_the_red_values)
{
    // (7, 7, 1) and (9, 3, 0) follow blue == (red == green); nothing else does.
    std::unique_ptr<Image> image;
    // The comparison counts as a number, 1 or 0. For (7, 7, 1) red equals green, giving 1, which
    // is the blue value; for (9, 3, 0) they differ, giving 0, again the blue value. White breaks
    // the rule, because 255 is not 1, and so does black, because 0 is not 1; that is why the black
    // and white map above gives colour.
    ASSERT_EQ(load(makeGif(2, 2, { 7, 7, 1, 9, 3, 0 }, { frame(2, 2, { 0, 1, 1, 0 }) }), &image), Bmp_Success);
    EXPECT_STREQ(image->GetColorType(), "Greyscale");
    EXPECT_EQ(image->GetPlane(1), nullptr);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(0, 0), 7);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(1, 0), 9);
    // A single (1, 1, 1) entry keeps it grey too; (2, 2, 2) does not.
    ASSERT_EQ(load(makeGif(1, 1, { 1, 1, 1, 7, 7, 1 }, { frame(1, 1, { 0 }) }), &image), Bmp_Success);
    EXPECT_STREQ(image->GetColorType(), "Greyscale");
    // The only pixel uses entry 0, which follows the rule. The unused entry (2, 2, 2) still
    // decides the type, so the whole map counts and not just the entries in use.
    ASSERT_EQ(load(makeGif(1, 1, { 7, 7, 1, 2, 2, 2 }, { frame(1, 1, { 0 }) }), &image), Bmp_Success);
    EXPECT_STREQ(image->GetColorType(), "True Color");
}

TEST_F(GifRulesTest, interlaced_rows_land_in_display_order_once)
{
    // Interlaced rows come in four passes: from row 0 in steps of 8, from 4 in steps of 8, from 2
    // in steps of 4, and from 1 in steps of 2. Height 1 has only the first pass, height 2 skips
    // the middle two, and height 10 is stored as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (int height : { 1, 2, 5, 10, 16, 17 }) {
        SCOPED_TRACE(height);
        std::vector<unsigned char> map;
        for (int v = 0; v < 32; ++v)
            map.insert(map.end(), { static_cast<unsigned char>(v * 8), 0, 0 });
        GifFrame f = frame(2, height, {});
        // Rows are listed in display order and filled with their own number, so a misplaced row
        // shows which one it was: row 5 must read 40.
        for (int y = 0; y < height; ++y)
            f.indices.insert(f.indices.end(), { static_cast<unsigned char>(y), static_cast<unsigned char>(y) });
        f.interlaced = true;
        std::unique_ptr<Image> image;
        ASSERT_EQ(load(makeGif(2, height, map, { f }), &image), Bmp_Success);
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(image->GetPlane(0)->GetPixel(1, y), y * 8) << "row " << y;
    }
}

TEST_F(GifRulesTest, last_image_is_the_picture)
{
    std::unique_ptr<Image> image;
    // Both frames cover the whole screen and share no index, so a sample left over from the first
    // would be seen.
    ASSERT_EQ(load(makeGif(2, 1, { 10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0 },
                           { frame(2, 1, { 0, 1 }), frame(2, 1, { 3, 2 }) }),
                   &image),
              Bmp_Success);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(0, 0), 40);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(1, 0), 30);
}

TEST_F(GifRulesTest, files_the_loader_cannot_read_fail_with_code_7)
{
    const std::vector<unsigned char> map = { 0, 0, 0, 255, 255, 255 };
    std::vector<unsigned char> truncated = makeGif(8, 8, map, { frame(8, 8, std::vector<unsigned char>(64, 1)) });
    truncated.resize(truncated.size() - 12);
    // At left 1 and 2 wide it ends exactly at the edge of the 3 wide screen. It is inside, but
    // leaves column 0 uncovered.
    GifFrame offset = frame(2, 2, { 0, 1, 1, 0 });
    offset.left = 1;
    // Apart from the truncated file, these have complete data and break one of the loader's own
    // rules. The index case uses 2 with a map of two entries, where 1 is the last valid index.
    const struct {
        const char* what;
        std::vector<unsigned char> gif;
    } cases[] = {
        { "no global map", makeGif(2, 2, {}, { frame(2, 2, { 0, 1, 1, 0 }) }) },
        { "image smaller than the screen", makeGif(4, 2, map, { frame(2, 2, { 0, 1, 1, 0 }) }) },
        { "image off the origin", makeGif(3, 2, map, { offset }) },
        { "last image smaller", makeGif(2, 2, map, { frame(2, 2, { 0, 1, 1, 0 }), frame(1, 1, { 0 }) }) },
        { "index beyond the map", makeGif(2, 2, map, { frame(2, 2, { 0, 1, 2, 0 }) }) },
        { "no image at all", makeGif(2, 2, map, {}) },
        { "truncated", truncated },
    };
    for (const auto& c : cases) {
        std::unique_ptr<Image> image;
        EXPECT_EQ(load(c.gif, &image), Bmp_Gif_Error) << c.what;
    }
}

TEST_F(GifRulesTest, enormous_logical_screen_is_refused_with_code_2)
{
    std::vector<unsigned char> gif = makeGif(2, 2, { 0, 0, 0, 255, 255, 255 }, { frame(2, 2, { 0, 1, 1, 0 }) });
    // The logical screen's width and height follow the 6 byte signature, low byte first. The frame
    // stays 2 x 2, so getting code 2 and not code 7 shows that the screen size is checked before
    // the frame is compared with it.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF; // 65535 x 65535
    EXPECT_EQ(load(gif), Bmp_Out_Of_Memory);
}

// Large pictures decode into reused, unfilled blocks: every sample must come
// from the stream or from the library's fill of a missing part, never from
// what the block held before.
TEST_F(ImageLoadTest, large_jpeg_cut_short_over_reused_blocks_is_the_librarys_image)
{
    std::vector<unsigned char> bytes = readFile(makeJpeg(dir, "large", pattern(1024, 768)));
    bytes.resize(bytes.size() / 2);
    writeFile(dir.file("cut.jpg"), bytes);
    // The result is left unchecked on purpose: djpeg also exits with a non-zero status after mere
    // warnings, which a cut file causes. Whether the reference can be read is checked next.
    run("djpeg -pnm -outfile '" + dir.file("cut.pnm") + "' '" + dir.file("cut.jpg") + "'");
    Rgb reference;
    ASSERT_TRUE(readPnm(dir.file("cut.pnm"), &reference));
    // The second round runs after a full decode has used and released its blocks, too.
    for (int round = 0; round < 2; ++round) {
        {
            Bmp_Error_Code err;
            // Three bitmaps of the picture's size, one for each plane, are filled with a marker
            // value and freed at the end of this block, so the decode below can be given the same
            // memory. Filling from column 0 relies on the columns lying one after another.
            Bitmap a(1024, 768, &err), b(1024, 768, &err), c(1024, 768, &err);
            for (Bitmap* p : { &a, &b, &c })
                std::memset(p->GetColumn(0), 0xA5, 1024 * 768);
        }
        Bmp_Error_Code err;
        Image image(dir.file("cut.jpg").c_str(), &err);
        ASSERT_EQ(err, Bmp_Success);
        EXPECT_TRUE(samePixels(image, reference));
    }
}

// Sends the log to a file of this directory while it lives.
class LogToFile {
public:
    explicit LogToFile(const TempDir& dir)
        : m_path(dir.file("vx.log"))
    {
        // An old file would add its lines to this one's; in a loop each new object therefore
        // starts with an empty log.
        std::remove(m_path.c_str());
        Log::resetForTesting();
        Log::setDestination(m_path.c_str());
    }
    // Later tests must not go on logging into a directory that is about to be removed. As a local
    // variable this object goes before the fixture's TempDir.
    ~LogToFile() { Log::resetForTesting(); }
    std::string text() const
    {
        // Reads the file anew on each call, so lines logged since the last call are included.
        std::vector<unsigned char> bytes = readFile(m_path);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string m_path;
};

// Only the frame shown is decoded: an earlier frame whose pixels could not
// be decoded (its data ends too soon) is skipped, not read.
TEST_F(GifRulesTest, only_the_last_frame_is_decoded)
{
    const std::vector<unsigned char> map = { 10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0 };
    std::unique_ptr<Image> image;
    // The first frame has one index for two pixels. The file still loads, and the samples come
    // from the third frame.
    ASSERT_EQ(load(makeGif(2, 1, map, { frame(2, 1, { 0 }), frame(2, 1, { 0, 1 }), frame(2, 1, { 3, 2 }) }), &image),
              Bmp_Success);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(0, 0), 40);
    EXPECT_EQ(image->GetPlane(0)->GetPixel(1, 0), 30);
    // The shown frame itself broken: still refused.
    EXPECT_EQ(load(makeGif(2, 1, map, { frame(2, 1, { 0, 1 }), frame(2, 1, { 0 }) })), Bmp_Gif_Error);
}

TEST_F(GifRulesTest, frame_count_is_capped)
{
    const std::vector<unsigned char> map = { 0, 0, 0, 255, 255, 255 };
    // Exactly Max_Gif_Frames frames must load; one more is refused.
    std::vector<GifFrame> frames(Image::Max_Gif_Frames, frame(1, 1, { 1 }));
    EXPECT_EQ(load(makeGif(1, 1, map, frames)), Bmp_Success);
    frames.push_back(frame(1, 1, { 0 }));
    // Created after the accepted load, so the text searched belongs to the refusal only.
    LogToFile log(dir);
    EXPECT_EQ(load(makeGif(1, 1, map, frames)), Bmp_Gif_Error);
    EXPECT_NE(log.text().find("more than " + std::to_string(Image::Max_Gif_Frames) + " frames"), std::string::npos);
}

// Once exit is asked for, no decode starts or goes on.
TEST_F(ImageLoadTest, decodes_stop_at_exit)
{
    std::string jpeg = makeJpeg(dir, "pic", pattern(256, 256));
    writeFile(dir.file("pic.gif"), makeGif(2, 1, { 0, 0, 0, 9, 9, 9 }, { GifFrame { 0, 0, 2, 1, false, { 0, 1 } } }));
    // Both files load first, so the failures further down can only come from the flag.
    EXPECT_EQ(loadCode(jpeg), Bmp_Success);
    EXPECT_EQ(loadCode(dir.file("pic.gif")), Bmp_Success);
    bExit = true;
    EXPECT_NE(loadCode(jpeg), Bmp_Success);
    EXPECT_NE(loadCode(dir.file("pic.gif")), Bmp_Success);
    // Only EXPECT checks stand between setting and clearing the flag. An ASSERT there could leave
    // the test with the flag set and make every later load fail.
    bExit = false;
    // A load that was stopped must have given back any pixels it had reserved.
    EXPECT_EQ(decode_budget::pixelsInFlight(), 0);
}

// One size limit for every loader: a side over what the screen can show is
// refused before decoding, with a log line saying so.
TEST_F(ImageLoadTest, sides_over_the_screen_limit_are_refused_before_decoding)
{
    // The log text searched for below contains this number, so a changed limit stops the build
    // here and points to the text.
    static_assert(Image::Max_Load_Side == 16384);
    std::vector<unsigned char> jpeg = readFile(makeJpeg(dir, "small", pattern(16, 16)));
    // 16385 x 16 is 262,160 pixels, far below the 8193 x 8192 refused elsewhere, so the side alone
    // decides. 16384 is the last width allowed.
    const struct {
        int width, height;
        Bmp_Error_Code expected;
    } cases[] = {
        { 16385, 16, Bmp_Out_Of_Memory },
        { 16, 16385, Bmp_Out_Of_Memory },
        { 16384, 16, Bmp_Success }, // the library fills what the stream lacks
    };
    for (const auto& c : cases) {
        LogToFile log(dir);
        patchJpegSize(jpeg, c.width, c.height);
        writeFile(dir.file("wide.jpg"), jpeg);
        EXPECT_EQ(loadCode(dir.file("wide.jpg")), c.expected) << c.width << " x " << c.height;
        bool logged = log.text().find("wider or taller than the 16384 the screen can show") != std::string::npos;
        // The line must appear for a refused picture and must be absent for an accepted one.
        EXPECT_EQ(logged, c.expected != Bmp_Success) << log.text();
    }
    std::vector<unsigned char> gif = makeGif(2, 2, { 0, 0, 0, 255, 255, 255 }, { GifFrame { 0, 0, 2, 2, false, { 0, 1, 1, 0 } } });
    gif[6] = 0x01; // 16385 wide (0x4001)
    gif[7] = 0x40;
    // The height is still 2, so the pixel count is small. The 2 x 2 frame no longer fills the
    // screen, which would give code 7 if the side were not checked first.
    writeFile(dir.file("wide.gif"), gif);
    EXPECT_EQ(loadCode(dir.file("wide.gif")), Bmp_Out_Of_Memory);
}

// The library's warnings go to the log when it is on, and never to
// standard error.
TEST_F(ImageLoadTest, library_warnings_go_to_the_log_not_stderr)
{
    std::vector<unsigned char> good = readFile(makeJpeg(dir, "long", pattern(64, 64)));
    // Cutting off a third makes the library warn while the load still succeeds.
    good.resize(good.size() * 2 / 3);
    writeFile(dir.file("cut.jpg"), good);
    for (bool logOn : { true, false }) {
        LogToFile log(dir);
        // This has to follow the LogToFile constructor, which resets the log and sets its
        // destination.
        if (!logOn)
            Log::disable();
        // Only one capture can be active at a time; GetCapturedStderr() ends it before the next
        // round starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadCode(dir.file("cut.jpg")), Bmp_Success);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log.text().find("libjpeg: ") != std::string::npos, logOn) << log.text();
    }
}

} // namespace
