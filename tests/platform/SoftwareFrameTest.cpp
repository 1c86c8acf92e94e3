// Frames drawn in main memory: 4:2:2 video converted and scaled into its
// place, black round it, the plane blended over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/SoftwareFrame.h"

using namespace software_frame;

namespace {

struct Canvas {
    int w, h;
    std::vector<std::uint32_t> px;
    Canvas(int width, int height, std::uint32_t fill = 0x12345678u)
        : w(width)
        , h(height)
        , px(std::size_t(width * height), fill)
    {
    }
    Target target() { return Target { px.data(), w, h, w * 4 }; }
    std::uint32_t at(int x, int y) const { return px[std::size_t(y * w + x)]; }
};

// A 4:2:2 picture of one colour per pixel pair.
struct Pairs {
    unsigned long w, h, pitch;
    std::vector<unsigned char> bytes;
    Pairs(unsigned long width, unsigned long height, unsigned char y, unsigned char u, unsigned char v)
        : w(width)
        , h(height)
        , pitch((width + 31) & ~31ul)
        , bytes(pitch * 2 * height, 0)
    {
        for (unsigned long r = 0; r < h; ++r)
            for (unsigned long x = 0; x < w; ++x)
                set(x, r, y, u, v);
    }
    void set(unsigned long x, unsigned long r, unsigned char y, unsigned char u, unsigned char v)
    {
        unsigned char* pair = &bytes[r * pitch * 2 + (x & ~1ul) * 2];
        pair[0] = v;
        pair[2] = u;
        pair[1 + (x & 1) * 2] = y;
    }
    Video video() const { return Video { bytes.data(), pitch, w, h }; }
};

int channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xff); }

void expectNear(std::uint32_t got, std::uint32_t want, int tolerance, const char* what)
{
    for (int shift : { 0, 8, 16, 24 })
        EXPECT_NEAR(channel(got, shift), channel(want, shift), tolerance) << what << std::hex << " got " << got << " want " << want;
}

} // namespace

TEST(SoftwareFrame, converts_full_range_ycbcr)
{
    struct Case {
        unsigned char y, u, v;
        std::uint32_t rgb;
    } cases[] = {
        { 0, 128, 128, 0xff000000u }, // black
        { 255, 128, 128, 0xffffffffu }, // white
        { 76, 85, 255, 0xffff0000u }, // red
        { 150, 44, 21, 0xff00ff00u }, // green
        { 29, 255, 107, 0xff0000ffu }, // blue
    };
    for (const Case& c : cases) {
        Pairs pic(4, 2, c.y, c.u, c.v);
        Canvas canvas(4, 2);
        Box covered = drawVideo(canvas.target(), pic.video(), Place { 0, 0, 4, 2 }, Box { 0, 0, 4, 2 });
        EXPECT_EQ(covered.w, 4);
        EXPECT_EQ(covered.h, 2);
        for (int x = 0; x < 4; ++x)
            expectNear(canvas.at(x, 1), c.rgb, 2, "colour");
    }
    // Neutral greys come out exact at every level.
    for (int level = 0; level < 256; ++level) {
        Pairs pic(2, 1, (unsigned char)level, 128, 128);
        Canvas canvas(2, 1);
        drawVideo(canvas.target(), pic.video(), Place { 0, 0, 2, 1 }, Box { 0, 0, 2, 1 });
        EXPECT_EQ(canvas.at(1, 0), 0xff000000u | std::uint32_t(level) * 0x010101u) << level;
    }
}

TEST(SoftwareFrame, odd_width_takes_chroma_from_the_pair_before)
{
    // Three pixels: a red pair, then a lone pixel whose own U slot is junk.
    Pairs pic(3, 1, 76, 85, 255);
    pic.bytes[6] = 0; // where a U would sit after the lone pixel
    Canvas canvas(3, 1);
    drawVideo(canvas.target(), pic.video(), Place { 0, 0, 3, 1 }, Box { 0, 0, 3, 1 });
    for (int x = 0; x < 3; ++x)
        expectNear(canvas.at(x, 0), 0xffff0000u, 2, "odd column");
}

TEST(SoftwareFrame, video_is_clipped_and_black_fills_round_it)
{
    // A 4 x 2 white picture placed at (2, 1) of an 8 x 4 canvas, clipped to
    // x < 5: only columns 2..4 of rows 1..2 are video, everything else black.
    Pairs pic(4, 2, 255, 128, 128);
    Canvas canvas(8, 4);
    Box covered = drawVideo(canvas.target(), pic.video(), Place { 2, 1, 4, 2 }, Box { 0, 0, 5, 4 });
    EXPECT_EQ(covered.x, 2);
    EXPECT_EQ(covered.y, 1);
    EXPECT_EQ(covered.w, 3);
    EXPECT_EQ(covered.h, 2);
    clearAround(canvas.target(), Box { 0, 0, 8, 4 }, covered);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            bool video = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(canvas.at(x, y), video ? 0xffffffffu : 0xff000000u) << x << "," << y;
        }
    // Placed wholly outside the target: nothing drawn, nothing covered.
    Canvas untouched(4, 4);
    EXPECT_TRUE(drawVideo(untouched.target(), pic.video(), Place { 10, 10, 4, 2 }, Box { 0, 0, 4, 4 }).empty());
    EXPECT_EQ(untouched.at(0, 0), 0x12345678u);
}

TEST(SoftwareFrame, scaled_video_keeps_flat_areas_and_blends_across_an_edge)
{
    // Left half black, right half white, 8 x 4 scaled up to 32 x 12 at an
    // offset: the far columns keep their levels, the middle ramps once.
    Pairs pic(8, 4, 0, 128, 128);
    for (unsigned long r = 0; r < 4; ++r)
        for (unsigned long x = 4; x < 8; ++x)
            pic.set(x, r, 255, 128, 128);
    Canvas canvas(40, 16);
    Box covered = drawVideo(canvas.target(), pic.video(), Place { 4, 2, 32, 12 }, Box { 0, 0, 40, 16 });
    EXPECT_EQ(covered.x, 4);
    EXPECT_EQ(covered.w, 32);
    EXPECT_EQ(covered.h, 12);
    for (int y = 2; y < 14; ++y) {
        EXPECT_EQ(canvas.at(4, y), 0xff000000u);
        EXPECT_EQ(canvas.at(35, y), 0xffffffffu);
        int last = -1;
        for (int x = 4; x < 36; ++x) { // never darker to the right
            int level = channel(canvas.at(x, y), 8);
            EXPECT_GE(level, last) << x;
            last = level;
        }
    }
    EXPECT_EQ(canvas.at(3, 5), 0x12345678u); // outside its place: untouched
    // Scaled down 4:1, a flat picture stays flat.
    Pairs grey(64, 32, 128, 128, 128);
    Canvas small(16, 8);
    drawVideo(small.target(), grey.video(), Place { 0, 0, 16, 8 }, Box { 0, 0, 16, 8 });
    for (std::uint32_t p : small.px)
        EXPECT_EQ(p, 0xff808080u);
}

TEST(SoftwareFrame, plane_blends_by_alpha_and_skips_transparent_rows)
{
    // Row 0: transparent, half-transparent red, opaque green; row 1 empty.
    std::vector<std::uint32_t> pixels = { 0x00ffffffu, 0x80ff0000u, 0xff00ff00u, 0x00000000u,
                                          0, 0, 0, 0 };
    Plane plane { pixels.data(), 4, 2 };
    std::vector<Span> spans;
    findSpans(plane, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 1u);
    EXPECT_EQ(spans[0].end, 3u);
    EXPECT_EQ(spans[1].first, spans[1].end);
    Canvas canvas(4, 2, 0xff0000ffu); // blue underneath
    blendPlane(canvas.target(), plane, spans, Place { 0, 0, 4, 2 });
    EXPECT_EQ(canvas.at(0, 0), 0xff0000ffu);
    expectNear(canvas.at(1, 0), 0xff80007fu, 1, "half red over blue");
    EXPECT_EQ(canvas.at(2, 0), 0xff00ff00u);
    EXPECT_EQ(canvas.at(3, 0), 0xff0000ffu);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(canvas.at(x, 1), 0xff0000ffu);
}

TEST(SoftwareFrame, scaled_plane_adds_no_colour_from_transparent_neighbours)
{
    // Opaque white text pixels beside transparent black ones, scaled 1.5x
    // over a black picture: no pixel may come out grey-tinted beyond the
    // white it blends toward, and far transparent parts stay untouched.
    std::vector<std::uint32_t> pixels(16 * 8, 0x00000000u);
    for (int y = 2; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            pixels[std::size_t(y * 16 + x)] = 0xffffffffu;
    Plane plane { pixels.data(), 16, 8 };
    std::vector<Span> spans;
    findSpans(plane, spans);
    Canvas canvas(24, 12, 0xff204060u);
    blendPlane(canvas.target(), plane, spans, Place { 0, 0, 24, 12 });
    EXPECT_EQ(canvas.at(0, 0), 0xff204060u);
    EXPECT_EQ(canvas.at(23, 11), 0xff204060u);
    EXPECT_EQ(canvas.at(9, 5), 0xffffffffu); // inside the scaled square
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            std::uint32_t p = canvas.at(x, y);
            // Every pixel lies between the background and white, the same
            // fraction of the way in each channel.
            double t = (channel(p, 16) - 0x20) / double(0xff - 0x20);
            EXPECT_NEAR(channel(p, 8), 0x40 + t * (0xff - 0x40), 2) << x << "," << y;
            EXPECT_NEAR(channel(p, 0), 0x60 + t * (0xff - 0x60), 2) << x << "," << y;
        }
}

namespace {

// A flat 4:2:0 picture of one Y, U, V, pitches padded past the width.
struct Flat420 {
    unsigned long w, h;
    std::vector<unsigned char> y, u, v;
    Flat420(unsigned long width, unsigned long height, unsigned char Y, unsigned char U, unsigned char V)
        : w(width)
        , h(height)
        , y((width + 8) * height, Y)
        , u(((width + 1) / 2 + 4) * ((height + 1) / 2), U)
        , v(((width + 1) / 2 + 4) * ((height + 1) / 2), V)
    {
    }
    Video420 video(Matrix m) const { return Video420 { y.data(), u.data(), v.data(), w + 8, (w + 1) / 2 + 4, w, h, m }; }
};

// Each matrix's colours, whole pixels and scaled, even and odd placement:
// reference values from the matrices' formulas, within 3 of 255.
TEST(SoftwareFrame, planar_video_converts_by_its_matrix_in_every_path)
{
    struct Case {
        Matrix m;
        unsigned char y, u, v;
        int r, g, b;
    } cases[] = {
        { Matrix::Bt601, 81, 90, 240, 255, 0, 0 }, // video-range red
        { Matrix::Bt601, 235, 128, 128, 255, 255, 255 },
        { Matrix::Bt601, 16, 128, 128, 0, 0, 0 },
        { Matrix::Bt709, 63, 102, 240, 255, 0, 0 },
        { Matrix::Full, 76, 85, 255, 254, 0, 0 }, // JPEG red
        { Matrix::Full, 128, 128, 128, 128, 128, 128 },
    };
    struct Where {
        Place place;
        int x, y;
    } places[] = {
        { { 0, 0, 64, 36 }, 10, 10 }, // whole pixels
        { { 3, 1, 64, 36 }, 20, 20 }, // whole pixels, odd corner
        { { 0, 0, 100, 60 }, 50, 30 }, // enlarged
        { { 0, 0, 30, 17 }, 15, 8 }, // reduced
    };
    for (const Case& c : cases) {
        Flat420 pic(64, 36, c.y, c.u, c.v);
        for (const Where& w : places) {
            Canvas canvas(128, 72);
            Box got = drawVideo(canvas.target(), pic.video(c.m), w.place, Box { 0, 0, 128, 72 });
            EXPECT_FALSE(got.empty());
            std::uint32_t p = canvas.at(w.x, w.y);
            EXPECT_EQ(p >> 24, 0xffu);
            EXPECT_NEAR(channel(p, 16), c.r, 3) << int(c.m) << " y " << int(c.y) << " at " << w.place.x;
            EXPECT_NEAR(channel(p, 8), c.g, 3) << int(c.m) << " y " << int(c.y);
            EXPECT_NEAR(channel(p, 0), c.b, 3) << int(c.m) << " y " << int(c.y);
            // Nothing outside the place is touched.
            EXPECT_EQ(canvas.at(127, 71), 0x12345678u);
        }
    }
}

TEST(SoftwareFrame, planar_video_is_clipped)
{
    Flat420 pic(64, 36, 235, 128, 128);
    Canvas canvas(64, 36);
    Box got = drawVideo(canvas.target(), pic.video(Matrix::Bt601), Place { 0, 0, 64, 36 }, Box { 10, 4, 20, 8 });
    EXPECT_EQ(got.x, 10);
    EXPECT_EQ(got.w, 20);
    EXPECT_EQ(canvas.at(10, 4) & 0xffffff, 0xffffffu);
    EXPECT_EQ(canvas.at(9, 4), 0x12345678u);
    EXPECT_EQ(canvas.at(10, 12), 0x12345678u);
}

} // namespace
