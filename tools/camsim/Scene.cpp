/*
 * Paints one frame of a simulated camera: sky and sun, then the scenery of its kind, then the
 * captions, each layer over the one before. Everything fixed about a scene comes from a generator
 * seeded with the camera id, and everything that moves comes from the local second, so the same
 * camera, size and time give the same picture. The order and number of random draws are therefore
 * part of the result: an extra draw changes whatever is drawn after it. Motion starts over with
 * each minute.
 */
#include "tools/camsim/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace camsim {

namespace {

    // A small deterministic generator, so a camera's scene looks the same every second.
    class Random {
    public:
        // Xorshift never leaves a state of zero; the added constant keeps seed 0 from starting
        // there.
        explicit Random(uint32_t seed)
            : state_(seed * 2654435761u + 0x9e3779b9u)
        {
        }
        uint32_t next()
        {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            return state_;
        }
        // Needs high >= low, since high - low + 1 is the divisor.
        int range(int low, int high) { return low + int(next() % uint32_t(high - low + 1)); } // [low, high]
        float unit() { return float(next() % 10000) / 10000.0f; }

    private:
        uint32_t state_;
    };

    Rgb shade(Rgb c, float f)
    {
        auto s = [f](uint8_t v) { return uint8_t(std::clamp(int(float(v) * f), 0, 255)); };
        return { s(c.r), s(c.g), s(c.b) };
    }

    // Fills rows y0 to y1 - 1; nothing is drawn when y1 is not below y0.
    void gradient(Canvas& canvas, int y0, int y1, Rgb top, Rgb bottom)
    {
        int rows = std::max(y1 - y0, 1);
        for (int y = y0; y < y1; ++y)
            canvas.fillRect(0, y, canvas.width(), 1, mix(top, bottom, float(y - y0) / float(rows)));
    }

    struct Sky {
        Rgb top, bottom;
    };

    const Sky kSkies[] = {
        { { 40, 90, 200 }, { 150, 200, 245 } }, // clear day
        { { 20, 40, 110 }, { 240, 150, 90 } }, // dusk
        { { 90, 120, 160 }, { 200, 210, 220 } }, // hazy
        { { 10, 70, 170 }, { 110, 190, 240 } }, // deep blue
        { { 60, 40, 120 }, { 250, 120, 110 } }, // sunset
    };

    void drawSea(Canvas& canvas, int y0, int y1, int seconds, Rgb deep, Rgb shallow)
    {
        gradient(canvas, y0, y1, shallow, deep);
        int w = canvas.width();
        int band = std::max((y1 - y0) / 10, 2);
        // Wave crests drift sideways with the seconds.
        for (int k = 0, y = y0 + band / 2; y < y1; ++k, y += band) {
            int len = std::max(w / 12, 4);
            // Each second row is offset by half a crest, and the shift wraps at one period. With w
            // = 640, len is 53; at second 10 row 1 gets (106 + 26) % 106 = 26 and starts at x =
            // -80, so the left edge has no gap.
            int shift = (seconds * w / 60 + k * len / 2) % (2 * len);
            for (int x = -2 * len + shift; x < w; x += 2 * len)
                canvas.fillRect(x, y, len, std::max(band / 6, 1), mix(shallow, { 255, 255, 255 }, 0.5f));
        }
    }

    void drawCity(Canvas& canvas, Random& rnd, int horizon)
    {
        int w = canvas.width(), h = canvas.height();
        canvas.fillRect(0, horizon, w, h - horizon, { 70, 70, 75 });
        int x = 0;
        while (x < w) {
            int bw = rnd.range(w / 20, w / 8);
            int bh = rnd.range(h / 6, horizon * 9 / 10);
            Rgb wall = shade({ uint8_t(rnd.range(90, 200)), uint8_t(rnd.range(80, 170)), uint8_t(rnd.range(70, 160)) },
                             0.6f + 0.4f * rnd.unit());
            // The extra h / 20 carries the wall below the horizon, so the building stands on the
            // ground.
            canvas.fillRect(x, horizon - bh, bw, bh + h / 20, wall);
            int win = std::max(bw / 8, 2);
            for (int wy = horizon - bh + win; wy < horizon - win; wy += win * 2) {
                for (int wx = x + win; wx + win < x + bw; wx += win * 2) {
                    // About two windows in three are lit. Each window uses up a draw, so the
                    // buildings that follow depend on the picture size as well as on the camera.
                    Rgb glass = rnd.next() % 3 ? Rgb { 250, 230, 140 } : shade(wall, 0.5f);
                    canvas.fillRect(wx, wy, win, win, glass);
                }
            }
            x += bw + rnd.range(0, w / 60);
        }
    }

    void drawMountains(Canvas& canvas, Random& rnd, int horizon)
    {
        int w = canvas.width(), h = canvas.height();
        for (int i = 0; i < 5; ++i) {
            int tipX = rnd.range(0, w);
            int tipY = rnd.range(h / 8, horizon * 2 / 3);
            int half = rnd.range(w / 6, w / 3);
            Rgb rock = shade({ 110, 100, 120 }, 0.7f + 0.3f * rnd.unit());
            canvas.fillPeak(tipX, tipY, half, horizon, rock);
            // Snow covers the top quarter, narrowed in proportion so its edges follow the rock: a
            // peak 120 high and 120 to each side gets a cap 30 high and 30 to each side.
            int snowRows = (horizon - tipY) / 4;
            canvas.fillPeak(tipX, tipY, half * snowRows / std::max(horizon - tipY, 1), tipY + snowRows, { 245, 245, 250 });
        }
        gradient(canvas, horizon, h, { 60, 120, 60 }, { 30, 80, 30 });
    }

    void drawTraffic(Canvas& canvas, Random& rnd, int horizon, int seconds)
    {
        int w = canvas.width(), h = canvas.height();
        gradient(canvas, horizon, h, { 90, 140, 70 }, { 50, 100, 40 });
        int rows = h - horizon;
        // The road narrows toward the horizon.
        for (int y = horizon; y < h; ++y) {
            // For w = 640 the half width grows from 16 at the horizon to just under 272 at the
            // bottom.
            int half = w / 40 + int(int64_t(w) * 2 / 5 * (y - horizon) / std::max(rows, 1));
            canvas.fillRect(w / 2 - half, y, 2 * half, 1, { 60, 60, 65 });
        }
        int dash = std::max(rows / 10, 2);
        // The dashes move a quarter of their length each second and are back in place after 8
        // seconds: a 20-pixel dash moves 5 pixels a second and wraps at 40.
        int offset = (seconds * dash / 4) % (2 * dash);
        for (int y = horizon + offset; y < h; y += 2 * dash)
            canvas.fillRect(w / 2 - std::max(w / 200, 1), y, std::max(w / 100, 2), dash, { 240, 240, 240 });
        for (int i = 0; i < 6; ++i) {
            int lane = i % 2 ? 1 : -1;
            // The random start row is the same in every frame; the seconds carry the car down the
            // whole road in 20 seconds, then it wraps to the horizon.
            int y = horizon + (rnd.range(0, rows) + seconds * rows / 20) % std::max(rows, 1);
            // Runs from 1 at the horizon to 8 near the viewer; for w = 640 a car grows from 9 to
            // 46 pixels wide.
            int scale = 1 + (y - horizon) * 8 / std::max(rows, 1);
            int cw = w / 40 * scale / 3 + 4, ch = cw / 2 + 2;
            int cx = w / 2 + lane * (w / 50 + (y - horizon) * w / 6 / std::max(rows, 1)) - cw / 2;
            Rgb body = { uint8_t(rnd.range(120, 250)), uint8_t(rnd.range(20, 200)), uint8_t(rnd.range(20, 200)) };
            canvas.fillRect(cx, y - ch, cw, ch, body);
        }
    }

    void drawClouds(Canvas& canvas, Random& rnd, int horizon, int seconds)
    {
        int w = canvas.width();
        for (int i = 0; i < 5; ++i) {
            int r = rnd.range(canvas.height() / 20, canvas.height() / 9);
            int base = rnd.range(0, w);
            // The path runs from 2 * r left of the picture to 2 * r right of it. The side puffs
            // reach less than 2 * r from the centre, so a cloud wraps only while out of sight.
            int cx = (base + seconds * w / 120) % (w + 4 * r) - 2 * r;
            // The max keeps the upper bound above r even when the sky is low.
            int cy = rnd.range(r, std::max(horizon - r, r + 1));
            Rgb white = { 235, 238, 245 };
            canvas.fillDisc(cx, cy, r, white);
            canvas.fillDisc(cx + r, cy + r / 4, r * 3 / 4, white);
            canvas.fillDisc(cx - r, cy + r / 4, r * 2 / 3, white);
        }
    }

} // namespace

void drawFrame(const SimCamera& camera, std::time_t when, Canvas& canvas)
{
    Random rnd(uint32_t(camera.id));
    std::tm local {};
    localtime_r(&when, &local);
    int seconds = local.tm_sec;
    int w = canvas.width(), h = canvas.height();

    const Sky& sky = kSkies[size_t(camera.id) % (sizeof kSkies / sizeof kSkies[0])];
    int horizon = h * rnd.range(45, 62) / 100;
    gradient(canvas, 0, horizon, sky.top, sky.bottom);

    // The sun crosses the sky once a minute.
    int sunR = std::max(h / 14, 3);
    float t = float(seconds) / 60.0f;
    int sunX = int(t * float(w));
    // A half sine: the sun sits at the horizon at second 0 and peaks at second 30 with its centre
    // about 1.5 * sunR from the top, just enough for the halo. Scenery painted later covers what
    // hangs below the horizon.
    int sunY = horizon - int(std::sin(t * 3.14159265f) * float(horizon - 2 * sunR)) - sunR / 2;
    canvas.fillDisc(sunX, sunY, sunR * 3 / 2, mix(sky.bottom, { 255, 240, 180 }, 0.5f));
    canvas.fillDisc(sunX, sunY, sunR, { 255, 220, 60 });

    switch (camera.scene) {
    case SceneKind::City:
        drawCity(canvas, rnd, horizon);
        break;
    case SceneKind::Beach: {
        int shore = horizon + (h - horizon) * 3 / 5;
        drawSea(canvas, horizon, shore, seconds, { 20, 80, 150 }, { 60, 170, 200 });
        gradient(canvas, shore, h, { 235, 215, 160 }, { 210, 185, 130 });
        break;
    }
    case SceneKind::Harbour:
        drawSea(canvas, horizon, h, seconds, { 10, 40, 90 }, { 40, 100, 150 });
        // by is the bottom of the hull; the cabin, a third as wide, sits directly on top of it.
        for (int i = 0; i < 4; ++i) {
            int bx = rnd.range(0, w), by = horizon + rnd.range((h - horizon) / 4, h - horizon - 1);
            int bw = w / 14;
            canvas.fillRect(bx, by - bw / 4, bw, bw / 4, { 230, 230, 230 });
            canvas.fillRect(bx + bw / 3, by - bw / 2, bw / 3, bw / 4, { 200, 60, 50 });
        }
        // Painted after the boats, so it covers any cabin that reaches up into its strip.
        canvas.fillRect(0, horizon - h / 40, w, h / 40, { 100, 100, 110 }); // far quay
        break;
    case SceneKind::Mountain:
        drawMountains(canvas, rnd, horizon);
        break;
    case SceneKind::Traffic:
        drawTraffic(canvas, rnd, horizon, seconds);
        break;
    case SceneKind::Weather:
        drawClouds(canvas, rnd, horizon, seconds);
        gradient(canvas, horizon, h, { 80, 130, 80 }, { 40, 90, 50 });
        break;
    }

    // Captions: name at the top right, where the viewer's own caption (top
    // left) leaves room; time, date and camera at the bottom.
    int scale = std::max(h / 160, 1);
    int pad = 2 * scale;
    // A name too wide for the picture starts at the left margin and loses its end, not its
    // beginning.
    int nameX = std::max(pad, w - pad - Canvas::textWidth(camera.name, scale));
    canvas.drawText(nameX + scale / 2 + 1, pad + scale / 2 + 1, scale, camera.name, { 0, 0, 0 });
    canvas.drawText(nameX, pad, scale, camera.name, { 255, 255, 255 });

    char clock[32], date[32], label[48];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // A fixed table keeps the month names independent of the locale.
    static const char* const kMonths[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    std::snprintf(date, sizeof date, "%02d %s %04d", local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900);
    std::snprintf(label, sizeof label, "CAM %d %dX%d", camera.id, w, h);
    int big = scale * 2;
    int barH = std::max(h / 90, 2);
    // For h = 480, scale is 3 and barH is 5; with seven-row glyphs that makes 42 + 3 + 12 + 5 = 62
    // rows.
    int bottomH = Canvas::textHeight(big) + scale + 2 * pad + barH; // two small lines and a gap beside the clock
    int top = h - bottomH;
    // Must run after the scene and before the captions, so that it changes only the background
    // behind them.
    canvas.scaleRect(0, top, w, bottomH, 0.35f);
    canvas.drawText(pad, top + pad + scale / 2, big, clock, { 255, 255, 255 });
    int blockX = 2 * pad + Canvas::textWidth(clock, big);
    canvas.drawText(blockX, top + pad, scale, date, { 220, 220, 220 });
    canvas.drawText(blockX, top + pad + 8 * scale, scale, label, { 220, 220, 220 });
    // A bar that sweeps across with the seconds.
    canvas.fillRect(0, h - barH, (seconds + 1) * w / 60, barH, { 255, 80, 40 });
}

} // namespace camsim
