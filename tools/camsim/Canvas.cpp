/*
 * Draws into a tightly packed buffer of three bytes per pixel. Discs and peaks are cut into
 * horizontal spans, and text into small rectangles that end in spans too, so clipping in those two
 * helpers protects every shape. Scaling a band is the one operation that reads the pixels it
 * changes.
 */
#include "tools/camsim/Canvas.h"

#include "tools/camsim/Font5x7.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camsim {

Rgb mix(Rgb a, Rgb b, float t)
{
    // Works in float so that a falling channel gives a negative difference. t has to stay within 0
    // and 1, since nothing is clamped before narrowing.
    auto lerp = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(float(x) + (float(y) - float(x)) * t)); };
    return { lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b) };
}

Canvas::Canvas(int width, int height)
    : width_(width)
    , height_(height)
    , pixels_(size_t(width) * size_t(height) * 3)
{
}

void Canvas::fillSpan(int x0, int x1, int y, Rgb colour)
{
    if (y < 0 || y >= height_)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    if (x0 >= x1)
        return;
    uint8_t* p = row(y) + size_t(x0) * 3;
    size_t bytes = size_t(x1 - x0) * 3;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    // Doubling copies fill a long span in a handful of memcpy calls.
    for (size_t done = 3; done < bytes;) {
        // For 10 pixels, done runs 3, 6, 12, 24, 30. Copying at most done bytes keeps source and
        // target apart, as memcpy requires.
        size_t n = std::min(done, bytes - done);
        std::memcpy(p + done, p, n);
        done += n;
    }
}

void Canvas::fillRect(int x, int y, int w, int h, Rgb colour)
{
    int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    if (y0 >= y1 || x0 >= x1)
        return;
    fillSpan(x0, x1, y0, colour);
    size_t bytes = size_t(x1 - x0) * 3;
    for (int yy = y0 + 1; yy < y1; ++yy)
        std::memcpy(row(yy) + size_t(x0) * 3, row(y0) + size_t(x0) * 3, bytes);
}

void Canvas::scaleRect(int x, int y, int w, int h, float factor)
{
    int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    if (y0 >= y1 || x0 >= x1)
        return;
    // Rounding and clamping happen once per byte value instead of once per pixel: 200 * 1.5 = 300
    // becomes 255.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(std::clamp(int(std::lround(float(v) * factor)), 0, 255));
    for (int yy = y0; yy < y1; ++yy) {
        uint8_t* p = row(yy) + size_t(x0) * 3;
        for (size_t i = 0, n = size_t(x1 - x0) * 3; i < n; ++i)
            p[i] = table[p[i]];
    }
}

void Canvas::fillDisc(int cx, int cy, int radius, Rgb colour)
{
    if (radius <= 0)
        return;
    for (int dy = -radius; dy <= radius; ++dy) {
        int half = int(std::sqrt(double(radius) * radius - double(dy) * dy));
        fillSpan(cx - half, cx + half + 1, cy + dy, colour);
    }
}

void Canvas::fillPeak(int tipX, int tipY, int halfBase, int baseY, Rgb colour)
{
    int rows = baseY - tipY;
    if (rows <= 0)
        return;
    for (int y = std::max(tipY, 0); y < std::min(baseY, height_); ++y) {
        // Measured from the true tip even when the top is cut off, so clipping does not change the
        // slope.
        int half = int(int64_t(halfBase) * (y - tipY) / rows);
        fillSpan(tipX - half, tipX + half + 1, y, colour);
    }
}

// Five glyph columns plus one of spacing, also after the last letter: two letters at scale 2 take
// 24 pixels.
int Canvas::textWidth(std::string_view text, int scale) { return int(text.size()) * 6 * scale; }

void Canvas::drawText(int x, int y, int scale, std::string_view text, Rgb colour)
{
    for (char c : text) {
        const uint8_t* glyph = glyphRows(c);
        for (int gy = 0; gy < 7; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                // Bit 4 is the leftmost column.
                if (glyph[gy] & (0x10 >> gx))
                    fillRect(x + gx * scale, y + gy * scale, scale, scale, colour);
            }
        }
        x += 6 * scale;
    }
}

} // namespace camsim
