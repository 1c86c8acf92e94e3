// QR codes (libqrencode) as a square of modules, for pictures that let a
// phone open the box's page by pointing its camera at the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QrModules {
    int size = 0; // modules per side, without the quiet zone
    std::vector<std::uint8_t> dark; // size * size, row by row, 1 = dark
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
};

// Medium error correction; empty (size 0) when text cannot be encoded.
QrModules encodeQr(const std::string& text);

class Image;

// Modules per side with the quiet zone the readers need (4 each side).
inline int qrSideWithQuietZone(const QrModules& qr) { return qr.size + 8; }

// Draws the code, with its white quiet zone, at (x, y) of a True Color
// image, each module a moduleSize square. Clipped at the image's border.
void drawQrOnImage(Image& image, const QrModules& qr, long x, long y, int moduleSize);
