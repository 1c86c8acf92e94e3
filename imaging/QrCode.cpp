/*
 * Turns text into a grid of dark and light modules and paints that grid into the three colour
 * planes of a picture. Text that is empty or cannot be encoded gives a grid of size 0, which the
 * drawing step takes as nothing to draw.
 */
#include "imaging/QrCode.h"

#include "imaging/Bitmap.h"
#include "imaging/Image.h"

#include <memory>
#include <qrencode.h>

QrModules encodeQr(const std::string& text)
{
    QrModules out;
    if (text.empty())
        return out;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    if (!code || code->width <= 0)
        return out;
    out.size = code->width;
    out.dark.resize(static_cast<std::size_t>(out.size) * out.size);
    // The library keeps flags about a module's role in the higher bits of its byte; bit 0 alone
    // tells dark from light.
    for (std::size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = code->data[i] & 1;
    return out;
}

void drawQrOnImage(Image& image, const QrModules& qr, long x, long y, int moduleSize)
{
    if (qr.size <= 0 || moduleSize <= 0)
        return;
    int side = qrSideWithQuietZone(qr);
    long width = image.GetWidth(), height = image.GetHeight();
    for (int plane = 0; plane < 3; ++plane) {
        Bitmap* b = image.GetPlane(plane);
        if (!b)
            continue;
        for (int my = 0; my < side; ++my)
            for (int mx = 0; mx < side; ++mx) {
                // The quiet zone takes the first four modules, so mx = 4 is code column 0. isDark
                // indexes without a check, so the range tests below must come before it.
                int qx = mx - 4, qy = my - 4;
                bool dark = qx >= 0 && qy >= 0 && qx < qr.size && qy < qr.size && qr.isDark(qx, qy);
                unsigned char value = dark ? 0 : 255;
                for (int py = 0; py < moduleSize; ++py) {
                    long iy = y + static_cast<long>(my) * moduleSize + py;
                    if (iy < 0 || iy >= height)
                        continue;
                    for (int px = 0; px < moduleSize; ++px) {
                        long ix = x + static_cast<long>(mx) * moduleSize + px;
                        if (ix >= 0 && ix < width)
                            b->SetPixel(ix, iy, value);
                    }
                }
            }
    }
}
