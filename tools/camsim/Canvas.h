#pragma once
// An RGB picture in memory with the few drawing operations the scenes need.
// Everything clips to the picture, so callers may draw partly outside it.
#include <cstdint>
#include <string_view>
#include <vector>

namespace camsim {

struct Rgb {
    uint8_t r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t); // t = 0 gives a, 1 gives b

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* row(int y) const { return pixels_.data() + size_t(y) * size_t(width_) * 3; }
    uint8_t* row(int y) { return pixels_.data() + size_t(y) * size_t(width_) * 3; }

    void fillRect(int x, int y, int w, int h, Rgb colour);
    // Darkens (factor < 1) or lightens a band; cheap stand-in for a translucent overlay.
    void scaleRect(int x, int y, int w, int h, float factor);
    void fillDisc(int cx, int cy, int radius, Rgb colour);
    // A triangle with a flat base at baseY and its tip at (tipX, tipY).
    void fillPeak(int tipX, int tipY, int halfBase, int baseY, Rgb colour);
    // 5 x 7 glyphs enlarged scale times; lower case is drawn as upper case.
    void drawText(int x, int y, int scale, std::string_view text, Rgb colour);
    static int textWidth(std::string_view text, int scale);
    static int textHeight(int scale) { return 7 * scale; }

private:
    void fillSpan(int x0, int x1, int y, Rgb colour); // [x0, x1)

    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

} // namespace camsim
