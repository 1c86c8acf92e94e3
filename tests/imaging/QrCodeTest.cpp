/*
 * Checks QR encoding by structure and drawing by pixels. The encoding test looks for finder
 * patterns in the module grid with finderAt, and expects size 0 for an empty text. The drawing
 * test encodes a link, draws it on a mid-grey image and works out for every pixel whether it
 * should be black, white or still grey, then repeats the drawing partly outside a small image.
 */
#include "imaging/QrCode.h"
#include "imaging/Bitmap.h"
#include "imaging/Image.h"

#include <gtest/gtest.h>

namespace {

// A 7 x 7 finder pattern at module (x, y): dark ring, light ring, dark 3 x 3.
bool finderAt(const QrModules& qr, int x, int y)
{
    for (int dy = 0; dy < 7; ++dy)
        for (int dx = 0; dx < 7; ++dx) {
            bool ring = dx == 0 || dy == 0 || dx == 6 || dy == 6;
            bool centre = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
            // Light modules count as much as dark ones, so a solid dark square is not taken for a
            // finder.
            if (qr.isDark(x + dx, y + dy) != (ring || centre))
                return false;
        }
    return true;
}

} // namespace

TEST(QrCode, the_page_link_encodes_as_a_readable_code)
{
    QrModules qr = encodeQr("http://192.168.100.200:8080/#pair=12345678");
    ASSERT_GE(qr.size, 21);
    EXPECT_EQ((qr.size - 17) % 4, 0) << "a QR version's side is 17 + 4 v";
    EXPECT_TRUE(finderAt(qr, 0, 0));
    EXPECT_TRUE(finderAt(qr, qr.size - 7, 0));
    EXPECT_TRUE(finderAt(qr, 0, qr.size - 7));
    // Only three corners carry a finder, which is how a reader tells which way up the code is.
    EXPECT_FALSE(finderAt(qr, qr.size - 7, qr.size - 7));
    EXPECT_EQ(encodeQr("").size, 0);
    EXPECT_NE(encodeQr("http://a/#pair=1").dark, qr.dark);
}

TEST(QrCode, drawn_with_its_quiet_zone_module_by_module_and_clipped)
{
    QrModules qr = encodeQr("http://10.0.0.2:8080/#pair=00000000");
    ASSERT_GT(qr.size, 0);
    // x0 and y0 differ so that swapped axes would show.
    const int module = 3, x0 = 5, y0 = 7;
    const int side = qrSideWithQuietZone(qr) * module;
    Bmp_Error_Code err = Bmp_Success;
    Image image(x0 + side + 4, y0 + side + 4, 128, 128, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    ASSERT_EQ(err, Bmp_Success);
    drawQrOnImage(image, qr, x0, y0, module);
    for (int plane = 0; plane < 3; ++plane) {
        Bitmap* b = image.GetPlane(plane);
        ASSERT_NE(b, nullptr);
        for (long y = 0; y < image.GetHeight(); ++y)
            for (long x = 0; x < image.GetWidth(); ++x) {
                int expected = 128; // outside: untouched
                if (x >= x0 && y >= y0 && x < x0 + side && y < y0 + side) {
                    // The 4 taken off is the quiet zone's width in modules. With x0 = 5, x = 16
                    // gives 11 / 3 - 4 = -1, still quiet zone, and x = 17 gives 12 / 3 - 4 = 0,
                    // the first module.
                    int mx = static_cast<int>((x - x0) / module) - 4, my = static_cast<int>((y - y0) / module) - 4;
                    bool dark = mx >= 0 && my >= 0 && mx < qr.size && my < qr.size && qr.isDark(mx, my);
                    expected = dark ? 0 : 255;
                }
                ASSERT_EQ(b->GetPixel(x, y), expected) << "plane " << plane << " at " << x << "," << y;
            }
    }
    // Partly outside the picture: drawn where it fits, nothing written past it.
    Image small(20, 20, 128, 128, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    // Image column 0 is 10 pixels into the drawing, module 10 / 4 = 2 of the quiet zone, and row
    // 10 is the drawing's first row.
    drawQrOnImage(small, qr, -10, 10, 4);
    EXPECT_EQ(small.GetPlane(0)->GetPixel(0, 10), 255); // quiet zone
    EXPECT_EQ(small.GetPlane(0)->GetPixel(0, 9), 128);
}
