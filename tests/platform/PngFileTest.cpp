// PNG pictures read and written through libpng: every stored layout comes
// out as the same straight-alpha ARGB, and a broken file is an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "platform/PngFile.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

struct Raw {
    int depth;
    int type;
    std::vector<std::vector<unsigned char>> rows;
    std::vector<png_color> palette = {};
    std::vector<unsigned char> paletteAlpha = {};
    bool keyed = false; // tRNS colour key for grey or RGB
    png_color_16 key {};
};

// Writes a PNG in a given layout with libpng, to read back through ours.
bool writeRaw(const std::string& path, int width, const Raw& raw)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(raw.rows.size()), raw.depth, raw.type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!raw.palette.empty()) png_set_PLTE(png, info, raw.palette.data(), int(raw.palette.size()));
    if (!raw.paletteAlpha.empty())
        png_set_tRNS(png, info, raw.paletteAlpha.data(), int(raw.paletteAlpha.size()), nullptr);
    if (raw.keyed) png_set_tRNS(png, info, nullptr, 0, &raw.key);
    png_write_info(png, info);
    for (const auto& row : raw.rows)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace

TEST(PngFile, written_argb_reads_back_the_same_with_its_alpha)
{
    TempDir dir;
    const int w = 5, h = 3;
    std::vector<std::uint32_t> argb(w * h);
    for (int i = 0; i < w * h; ++i)
        argb[i] = std::uint32_t(i * 17) << 24 | std::uint32_t(i * 40 + 3) << 16 | std::uint32_t(255 - i) << 8 | std::uint32_t(i * 7);
    // A pitch wider than the row: the padding is not written.
    std::vector<std::uint32_t> padded(w * h + h, 0xDEADBEEF);
    for (int y = 0; y < h; ++y)
        std::copy(argb.begin() + y * w, argb.begin() + (y + 1) * w, padded.begin() + y * (w + 1));
    std::string error;
    ASSERT_TRUE(png_file::write(dir.file("a.png").c_str(), padded.data(), w, h, (w + 1) * 4, error)) << error;
    std::vector<std::uint32_t> back;
    unsigned long bw = 0, bh = 0;
    ASSERT_TRUE(png_file::read(dir.file("a.png").c_str(), 100, back, bw, bh, error)) << error;
    EXPECT_EQ(bw, unsigned(w));
    EXPECT_EQ(bh, unsigned(h));
    EXPECT_EQ(back, argb);
}

TEST(PngFile, every_stored_layout_expands_to_straight_argb)
{
    struct Case {
        const char* name;
        Raw raw;
        std::vector<std::uint32_t> want;
    } cases[] = {
        { "rgb", { 8, PNG_COLOR_TYPE_RGB, { { 1, 2, 3, 250, 128, 0 } } }, { 0xFF010203, 0xFFFA8000 } },
        { "rgb with a colour key", { 8, PNG_COLOR_TYPE_RGB, { { 1, 2, 3, 250, 128, 0 } }, {}, {}, true, { 0, 1, 2, 3, 0 } }, { 0x00010203, 0xFFFA8000 } },
        { "rgba 16-bit keeps the high bytes", { 16, PNG_COLOR_TYPE_RGB_ALPHA, { { 0x12, 0xFF, 0x34, 0, 0x56, 0, 0x80, 0x7F } } }, { 0x80123456 } },
        { "grey", { 8, PNG_COLOR_TYPE_GRAY, { { 0, 200 } } }, { 0xFF000000, 0xFFC8C8C8 } },
        { "grey 2-bit", { 2, PNG_COLOR_TYPE_GRAY, { { 0x1B } } }, { 0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF } },
        { "grey with a colour key", { 8, PNG_COLOR_TYPE_GRAY, { { 7, 8 } }, {}, {}, true, { 0, 0, 0, 0, 7 } }, { 0x00070707, 0xFF080808 } },
        { "grey and alpha", { 8, PNG_COLOR_TYPE_GRAY_ALPHA, { { 9, 0x40 } } }, { 0x40090909 } },
        { "palette with alpha", { 8, PNG_COLOR_TYPE_PALETTE, { { 0, 1, 1 } }, { { 10, 20, 30 }, { 40, 50, 60 } }, { 0x20 } }, { 0x200A141E, 0xFF28323C, 0xFF28323C } },
        { "palette 4-bit", { 4, PNG_COLOR_TYPE_PALETTE, { { 0x10 } }, { { 1, 2, 3 }, { 4, 5, 6 } } }, { 0xFF040506, 0xFF010203 } },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("layout.png");
        ASSERT_TRUE(writeRaw(path, int(c.want.size()), c.raw));
        std::vector<std::uint32_t> pixels;
        unsigned long w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(png_file::read(path.c_str(), 100, pixels, w, h, error)) << error;
        EXPECT_EQ(w, c.want.size());
        EXPECT_EQ(h, 1u);
        EXPECT_EQ(pixels, c.want);
    }
}

TEST(PngFile, a_broken_or_oversized_file_is_an_error_with_nothing_read)
{
    TempDir dir;
    std::vector<std::uint32_t> argb(64 * 64, 0xFF336699);
    for (std::size_t i = 0; i < argb.size(); ++i)
        argb[i] ^= std::uint32_t(i * 2654435761u) & 0x00FFFFFF; // not all alike, so the data is long
    std::string error;
    ASSERT_TRUE(png_file::write(dir.file("good.png").c_str(), argb.data(), 64, 64, 64 * 4, error));
    std::ifstream in(dir.file("good.png"), std::ios::binary);
    std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    };
    std::string damaged = good;
    damaged[good.size() / 2] ^= 0x55; // a CRC or deflate error in the picture data
    struct Case {
        const char* name;
        std::string path;
        unsigned long maxSide;
    } cases[] = {
        { "missing", dir.file("none.png"), 100 },
        { "empty", put("empty.png", ""), 100 },
        { "a JPEG", put("jpeg.png", "\xFF\xD8\xFF\xE0 not a png at all"), 100 },
        { "cut in the header", put("header.png", good.substr(0, 20)), 100 },
        { "cut in the data", put("cut.png", good.substr(0, good.size() / 2)), 100 },
        { "damaged data", put("damaged.png", damaged), 100 },
        { "wider than allowed", dir.file("good.png"), 63 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels(3, 1);
        unsigned long w = 7, h = 7;
        error.clear();
        EXPECT_FALSE(png_file::read(c.path.c_str(), c.maxSide, pixels, w, h, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(pixels.empty());
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(h, 0u);
    }
}

TEST(PngFile, writing_where_no_file_can_be_made_fails)
{
    std::uint32_t pixel = 0xFF000000;
    std::string error;
    EXPECT_FALSE(png_file::write("/nonexistent-folder/shot.png", &pixel, 1, 1, 4, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(png_file::write("/tmp/never-written.png", nullptr, 1, 1, 4, error));
    EXPECT_FALSE(error.empty());
}
