#include "platform/SoftwareFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv.h>

namespace software_frame {

namespace {

    constexpr std::uint32_t kOpaque = 0xff000000u;

    // Full-range YCbCr to RGB in 16-bit fixed point, rounded as libjpeg
    // does, through tables: the chroma terms by Cb and Cr, and the limit
    // to 0..255 by value (offset kLimitBase).
    constexpr int kLimitBase = 384;
    struct Tables {
        int red[256], blue[256], greenU[256], greenV[256];
        // With the offset this covers values from -384 to 639. Luma plus a chroma term stays
        // between -227 (blue, Cb 0) and 480 (blue, Cb 255), so pixel() needs no range check.
        unsigned char limit[1024];
        Tables()
        {
            for (int i = 0; i < 256; ++i) {
                int c = i - 128;
                red[i] = (91881 * c + 32768) >> 16;
                blue[i] = (116130 * c + 32768) >> 16;
                // The green terms keep their 16 fraction bits until Chroma adds them; the rounding
                // half sits in greenV alone, so the sum is rounded once.
                greenU[i] = -22554 * c;
                greenV[i] = -46802 * c + 32768;
            }
            for (int i = 0; i < 1024; ++i) {
                int v = i - kLimitBase;
                limit[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255
                                                                          : v);
            }
        }
    };
    const Tables& tables()
    {
        // Built on the first call and only read afterwards.
        static const Tables t;
        return t;
    }

    // The colour terms shared by the two pixels of a pair; pixel() then costs three additions and
    // lookups per luma value.
    struct Chroma {
        const unsigned char* limit;
        int r, g, b;
        Chroma(const Tables& t, int u, int v)
            : limit(t.limit + kLimitBase)
            , r(t.red[v])
            , g((t.greenU[u] + t.greenV[v]) >> 16)
            , b(t.blue[u])
        {
        }
        std::uint32_t pixel(int y) const
        {
            return kOpaque | std::uint32_t(limit[y + r]) << 16 | std::uint32_t(limit[y + g]) << 8 | std::uint32_t(limit[y + b]);
        }
    };

    // 4:2:0 video to RGB in the same fixed point: the luma scaled by table
    // (video range stretches 16..235 to 0..255), then the chroma terms.
    struct Tables420 {
        int luma[256], red[256], blue[256], greenU[256], greenV[256];
        Tables420(double yScale, int yOffset, double cScale, double kr, double kgu, double kgv, double kb)
        {
            for (int i = 0; i < 256; ++i) {
                luma[i] = int(std::lround((i - yOffset) * yScale));
                double c = (i - 128) * cScale;
                red[i] = int(std::lround(kr * c));
                blue[i] = int(std::lround(kb * c));
                greenU[i] = int(std::lround(-kgu * c * 65536));
                greenV[i] = int(std::lround(-kgv * c * 65536)) + 32768;
            }
        }
    };
    const Tables420& tables420(Matrix m)
    {
        static const Tables420 bt601(255.0 / 219, 16, 255.0 / 224, 1.402, 0.344136, 0.714136, 1.772);
        static const Tables420 bt709(255.0 / 219, 16, 255.0 / 224, 1.5748, 0.187324, 0.468124, 1.8556);
        static const Tables420 full(1.0, 0, 1.0, 1.402, 0.344136, 0.714136, 1.772);
        return m == Matrix::Bt709 ? bt709 : m == Matrix::Full ? full
                                                              : bt601;
    }

    // Columns [first, end) of row r of a 4:2:0 picture into out[0, end - first).
    void convertRow420(const Video420& v, const Tables420& t, unsigned long r, unsigned long first, unsigned long end, std::uint32_t* out)
    {
        const unsigned char* limit = tables().limit + kLimitBase;
        const unsigned char* ys = v.y + r * v.yPitch;
        const unsigned char* us = v.u + (r / 2) * v.cPitch;
        const unsigned char* vs = v.v + (r / 2) * v.cPitch;
        for (unsigned long x = first; x < end; ++x) {
            int u = us[x / 2], w = vs[x / 2];
            int y = t.luma[ys[x]];
            int g = (t.greenU[u] + t.greenV[w]) >> 16;
            int yr = std::clamp(y + t.red[w], -kLimitBase, 1023 - kLimitBase);
            int yg = std::clamp(y + g, -kLimitBase, 1023 - kLimitBase);
            int yb = std::clamp(y + t.blue[u], -kLimitBase, 1023 - kLimitBase);
            *out++ = kOpaque | std::uint32_t(limit[yr]) << 16 | std::uint32_t(limit[yg]) << 8 | std::uint32_t(limit[yb]);
        }
    }

    // One pixel of a 4:2:2 row.
    std::uint32_t videoPixel(const unsigned char* row, unsigned long width, unsigned long x)
    {
        // Each pair is four bytes, V Y0 U Y1, so clearing the low bit of x finds its start.
        const unsigned char* pair = row + (x & ~1ul) * 2;
        bool lone = x + 1 == width && (width & 1); // V and Y only
        // The last pixel of an odd row has no U of its own and takes that of the pair before: at
        // width 5, x 4 starts at byte 8 and reads U from byte 6. A row one pixel wide uses 128,
        // which is no colour.
        int u = lone ? (x >= 2 ? pair[-2] : 128) : pair[2];
        return Chroma(tables(), u, pair[0]).pixel(pair[1 + (x & 1) * 2]);
    }

    // Columns [first, end) of a 4:2:2 row, converted into out[0, end - first).
    void convertRow(const unsigned char* row, unsigned long width, unsigned long first, unsigned long end, std::uint32_t* out)
    {
        unsigned long x = first;
        // An odd first column is the second half of a pair; taking it alone lets the loop below
        // start on a pair boundary.
        if ((x & 1) && x < end) *out++ = videoPixel(row, width, x++);
        const unsigned char* s = row + x * 2;
        const Tables& t = tables();
        for (; x + 1 < end; x += 2, s += 4, out += 2) {
            Chroma c(t, s[2], s[0]);
            out[0] = c.pixel(s[1]);
            out[1] = c.pixel(s[3]);
        }
        // A single column left over may be the lone last pixel of an odd row, which videoPixel
        // handles without reading past the row's end.
        if (x < end) *out = videoPixel(row, width, x);
    }

    // a + (b - a) * f / 256 on each byte of packed pixels, f in [0, 256].
    inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t f)
    {
        // Two bytes are worked on at once, 16 bits apart. The weights add up to 256, so a byte's
        // sum is at most 255 * 256 and can't carry into its neighbour. Mixing 0 and 200 at f = 64
        // gives 200 * 64 / 256 = 50.
        std::uint32_t g = 256 - f;
        std::uint32_t rb = (((a & 0xff00ffu) * g + (b & 0xff00ffu) * f) >> 8) & 0xff00ffu;
        // Shifted down by 8 before the multiplication, these two bytes land back in their own
        // places without a final shift.
        std::uint32_t ag = ((((a >> 8) & 0xff00ffu) * g + ((b >> 8) & 0xff00ffu) * f)) & 0xff00ff00u;
        return rb | ag;
    }

    // A straight-alpha pixel over an opaque one.
    inline std::uint32_t over(std::uint32_t dst, std::uint32_t src)
    {
        std::uint32_t a = src >> 24;
        if (a == 0) return dst;
        if (a == 255) return src;
        // Adding the top bit stretches alpha to the 0..256 range of mix: 127 stays 127, 128
        // becomes 129. The mix lowers the alpha byte too, so it is set to opaque again.
        return mix(dst, src, a + (a >> 7)) | kOpaque;
    }

    // Target pixel centres [0, count) mapped into source samples [0, size):
    // the sample left of the centre and the weight (of 256) of the one
    // right of it.
    struct Taps {
        std::vector<std::uint32_t> index;
        std::vector<std::uint32_t> weight;
    };
    // The size must not be 0 and the extent must be positive. Indexes never decrease along the
    // target, and a weight above 0 promises that index + 1 exists; the callers rely on both.
    void taps(int first, int count, double origin, double extent, unsigned long size, Taps& out)
    {
        out.index.resize(std::size_t(std::max(count, 0)));
        out.weight.resize(out.index.size());
        double step = double(size) / extent;
        for (int i = 0; i < count; ++i) {
            // Centres map to centres: with 4 samples over 8 pixels from origin 0, pixel 1 gives
            // 1.5 * 0.5 - 0.5 = 0.25, so index 0 with weight 64. Pixel 7 gives 3.25 and is held at
            // the last sample, 3.
            double u = (first + i + 0.5 - origin) * step - 0.5;
            if (u <= 0) u = 0;
            double last = double(size - 1);
            if (u >= last) u = last;
            auto whole = std::uint32_t(u);
            auto w = std::uint32_t((u - whole) * 256.0 + 0.5);
            if (whole + 1 >= size) w = 0;
            // A fraction that rounds up to a full 256 is the next sample by itself. The check
            // before has already ruled out the last sample, so the index stays in range.
            if (w == 256) {
                ++whole;
                w = 0;
            }
            out.index[std::size_t(i)] = whole;
            out.weight[std::size_t(i)] = w;
        }
    }

    // Rounds the edges rather than the size, so places that share an edge meet without a gap: x
    // 10.4 and width 5.2 cover 10 to 16, six pixels.
    Box rounded(const Place& p)
    {
        int x0 = int(std::floor(p.x + 0.5)), y0 = int(std::floor(p.y + 0.5));
        int x1 = int(std::floor(p.x + p.w + 0.5)), y1 = int(std::floor(p.y + p.h + 0.5));
        return Box { x0, y0, x1 - x0, y1 - y0 };
    }

    // True when source and target pixels coincide, unscaled and at a whole position, so no
    // filtering is needed.
    bool wholePixels(const Place& p, unsigned long w, unsigned long h)
    {
        return p.w == double(w) && p.h == double(h) && p.x == std::floor(p.x) && p.y == std::floor(p.y);
    }

    // The pitch counts bytes, not pixels, as rows may be padded.
    inline std::uint32_t* rowOf(const Target& t, int y) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(t.pixels) + std::size_t(y) * std::size_t(t.pitch)); }

    Box bounds(const Target& t) { return Box { 0, 0, t.width, t.height }; }

    void fill(const Target& t, const Box& b)
    {
        Box c = intersect(b, bounds(t));
        if (c.empty()) return;
        for (int y = c.y; y < c.y + c.h; ++y)
            std::fill_n(rowOf(t, y) + c.x, c.w, kOpaque);
    }

    // A source of width x height converted row by row (convert(r, first,
    // end, out) gives columns [first, end) of row r) and scaled bilinear
    // into box, the part of place that shows.
    template <typename Convert>
    Box scaleRows(const Target& target, const Box& box, const Place& place, unsigned long width, unsigned long height, Convert convert)
    {
        Taps cols, rows;
        taps(box.x, box.w, place.x, place.w, width, cols);
        taps(box.y, box.h, place.y, place.h, height, rows);
        // The source columns the box reads, converted once per source row.
        unsigned long firstCol = cols.index.front();
        unsigned long endCol = std::min(width, cols.index.back() + 2ul);
        std::vector<std::uint32_t> source(endCol - firstCol);
        // Two source rows scaled to the box's width, by source row.
        std::vector<std::uint32_t> scaled[2] = { std::vector<std::uint32_t>(std::size_t(box.w)), std::vector<std::uint32_t>(std::size_t(box.w)) };
        long held[2] = { -1, -1 };
        auto scaledRow = [&](unsigned long r, int avoid) -> const std::uint32_t* {
            for (int i = 0; i < 2; ++i)
                if (held[i] == long(r)) return scaled[i].data();
            int slot = avoid == 0 ? 1 : 0;
            convert(r, firstCol, endCol, source.data());
            std::uint32_t* out = scaled[slot].data();
            for (int x = 0; x < box.w; ++x) {
                unsigned long c = cols.index[std::size_t(x)] - firstCol;
                std::uint32_t w = cols.weight[std::size_t(x)];
                out[x] = w ? mix(source[c], source[c + 1], w) : source[c];
            }
            held[slot] = long(r);
            return out;
        };
        for (int y = 0; y < box.h; ++y) {
            unsigned long r = rows.index[std::size_t(y)];
            std::uint32_t w = rows.weight[std::size_t(y)];
            const std::uint32_t* top = scaledRow(r, -1);
            int topSlot = held[0] == long(r) ? 0 : 1;
            std::uint32_t* out = rowOf(target, box.y + y) + box.x;
            if (w == 0) {
                std::memcpy(out, top, std::size_t(box.w) * 4);
                continue;
            }
            const std::uint32_t* bottom = scaledRow(r + 1, topSlot);
            for (int x = 0; x < box.w; ++x)
                out[x] = mix(top[x], bottom[x], w) | kOpaque;
        }
        return box;
    }

} // namespace

// Records for each row the range from its first to its last pixel with any alpha: alphas 0 0 9 0 5
// 0 give 2 to 5, the gap included. A fully transparent row gets first equal to end, both the
// plane's width.
void findSpans(const Plane& plane, std::vector<Span>& spans)
{
    spans.assign(plane.height, Span());
    if (!plane.pixels) return;
    for (unsigned long y = 0; y < plane.height; ++y) {
        const std::uint32_t* row = plane.pixels + y * plane.width;
        unsigned long first = 0, end = plane.width;
        while (first < end && (row[first] >> 24) == 0)
            ++first;
        while (end > first && (row[end - 1] >> 24) == 0)
            --end;
        spans[y] = Span { std::uint32_t(first), std::uint32_t(end) };
    }
}

// Boxes that only touch share nothing and give an empty Box, as do those of zero or negative size.
Box intersect(const Box& a, const Box& b)
{
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return Box();
    return Box { x0, y0, x1 - x0, y1 - y0 };
}

void clearAround(const Target& target, const Box& area, const Box& keep)
{
    Box a = intersect(area, bounds(target));
    Box k = intersect(keep, a);
    if (k.empty()) {
        fill(target, a);
        return;
    }
    // Four strips that don't overlap: above and below at full width, then left and right at the
    // height of the kept box. Strips without any size are dropped by fill.
    fill(target, Box { a.x, a.y, a.w, k.y - a.y });
    fill(target, Box { a.x, k.y + k.h, a.w, a.y + a.h - (k.y + k.h) });
    fill(target, Box { a.x, k.y, k.x - a.x, k.h });
    fill(target, Box { k.x + k.w, k.y, a.x + a.w - (k.x + k.w), k.h });
}

Box drawVideo(const Target& target, const Video& video, const Place& place, const Box& clip)
{
    if (!video.bytes || video.width == 0 || video.height == 0 || place.w <= 0 || place.h <= 0) return Box();
    Box box = intersect(intersect(rounded(place), clip), bounds(target));
    if (box.empty()) return Box();
    const std::size_t rowBytes = video.pitch * 2;
    if (wholePixels(place, video.width, video.height)) {
        auto sx = static_cast<unsigned long>(box.x - int(place.x));
        auto sy = static_cast<unsigned long>(box.y - int(place.y));
        for (int y = 0; y < box.h; ++y)
            convertRow(video.bytes + (sy + static_cast<unsigned long>(y)) * rowBytes, video.width, sx,
                       sx + static_cast<unsigned long>(box.w), rowOf(target, box.y + y) + box.x);
        return box;
    }
    return scaleRows(target, box, place, video.width, video.height,
                     [&](unsigned long r, unsigned long first, unsigned long end, std::uint32_t* out) {
                         convertRow(video.bytes + r * rowBytes, video.width, first, end, out);
                     });
}

namespace {

    const libyuv::YuvConstants* yuvMatrix(Matrix m)
    {
        return m == Matrix::Bt709 ? &libyuv::kYuvH709Constants : m == Matrix::Full ? &libyuv::kYuvJPEGConstants
                                                                                   : &libyuv::kYuvI601Constants;
    }

    // Rows [y0, y0 + rows) and columns [x0, x0 + w) of a 4:2:0 picture
    // (x0 and y0 even) converted into the target at box's corner, by
    // libyuv's vector code.
    void convertBlock(const Target& target, const Video420& v, unsigned long x0, unsigned long y0, const Box& box)
    {
        libyuv::I420ToARGBMatrix(v.y + y0 * v.yPitch + x0, int(v.yPitch), v.u + (y0 / 2) * v.cPitch + x0 / 2, int(v.cPitch),
                                 v.v + (y0 / 2) * v.cPitch + x0 / 2, int(v.cPitch),
                                 reinterpret_cast<std::uint8_t*>(rowOf(target, box.y) + box.x), target.pitch,
                                 yuvMatrix(v.matrix), box.w, box.h);
    }

    // The picture scaled to the place once (a frame's own buffer, kept for
    // the next frame of the same size), then converted where it shows.
    struct Scaled {
        std::vector<unsigned char> bytes;
    };
    thread_local Scaled tScaled;

} // namespace

Box drawVideo(const Target& target, const Video420& video, const Place& place, const Box& clip)
{
    if (!video.y || !video.u || !video.v || video.width == 0 || video.height == 0 || place.w <= 0 || place.h <= 0) return Box();
    Box box = intersect(intersect(rounded(place), clip), bounds(target));
    if (box.empty()) return Box();
    if (wholePixels(place, video.width, video.height)) {
        auto sx = static_cast<unsigned long>(box.x - int(place.x));
        auto sy = static_cast<unsigned long>(box.y - int(place.y));
        if (!(sx & 1) && !(sy & 1)) {
            convertBlock(target, video, sx, sy, box);
            return box;
        }
        const Tables420& t = tables420(video.matrix);
        for (int y = 0; y < box.h; ++y)
            convertRow420(video, t, sy + static_cast<unsigned long>(y), sx, sx + static_cast<unsigned long>(box.w), rowOf(target, box.y + y) + box.x);
        return box;
    }
    Box whole = rounded(place);
    if (whole.w > 0 && whole.h > 0 && whole.w <= 8192 && whole.h <= 8192) {
        int cw = (whole.w + 1) / 2, ch = (whole.h + 1) / 2;
        std::size_t need = std::size_t(whole.w) * whole.h + 2 * std::size_t(cw) * ch;
        std::vector<unsigned char>& b = tScaled.bytes;
        if (b.size() != need) {
            b.assign(need, 0);
            b.shrink_to_fit();
        }
        unsigned char* y = b.data();
        unsigned char* u = y + std::size_t(whole.w) * whole.h;
        unsigned char* v = u + std::size_t(cw) * ch;
        libyuv::I420Scale(video.y, int(video.yPitch), video.u, int(video.cPitch), video.v, int(video.cPitch), int(video.width),
                          int(video.height), y, whole.w, u, cw, v, cw, whole.w, whole.h, libyuv::kFilterBilinear);
        Video420 scaled { y, u, v, static_cast<unsigned long>(whole.w), static_cast<unsigned long>(cw),
                          static_cast<unsigned long>(whole.w), static_cast<unsigned long>(whole.h), video.matrix };
        return drawVideo(target, scaled, Place { double(whole.x), double(whole.y), double(whole.w), double(whole.h) }, clip);
    }
    const Tables420& t = tables420(video.matrix);
    return scaleRows(target, box, place, video.width, video.height,
                     [&](unsigned long r, unsigned long first, unsigned long end, std::uint32_t* out) {
                         convertRow420(video, t, r, first, end, out);
                     });
}

namespace {

    // Bilinear sample of straight-alpha pixels, blended over dst through
    // premultiplied colour so that transparent neighbours add no colour.
    std::uint32_t overSampled(std::uint32_t dst, const std::uint32_t* p, const std::uint32_t* weights)
    {
        std::uint64_t a = 0, r = 0, g = 0, b = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint64_t wa = std::uint64_t(p[i] >> 24) * weights[i];
            a += wa;
            r += wa * ((p[i] >> 16) & 0xff);
            g += wa * ((p[i] >> 8) & 0xff);
            b += wa * (p[i] & 0xff);
        }
        if (a == 0) return dst;
        // a: alpha * 65536; r, g, b: colour * alpha * 65536.
        constexpr std::uint64_t whole = 255ull * 65536;
        // The four weights add up to 65536, so a is at most whole and this can't go below 0. An
        // opaque sample of red 255 with a quarter of the weight, over red 0, gives 63.75, rounded
        // to 64.
        std::uint64_t keep = whole - a; // of dst, in the same units
        auto channel = [&](std::uint64_t premultiplied, std::uint32_t d) {
            return std::uint32_t((premultiplied + d * keep + whole / 2) / whole);
        };
        std::uint32_t cr = std::min(255u, channel(r, (dst >> 16) & 0xff));
        std::uint32_t cg = std::min(255u, channel(g, (dst >> 8) & 0xff));
        std::uint32_t cb = std::min(255u, channel(b, dst & 0xff));
        return kOpaque | cr << 16 | cg << 8 | cb;
    }

} // namespace

// Draws nothing unless spans has one entry per plane row.
void blendPlane(const Target& target, const Plane& plane, const std::vector<Span>& spans, const Place& place)
{
    if (!plane.pixels || plane.width == 0 || plane.height == 0 || spans.size() != plane.height || place.w <= 0 || place.h <= 0) return;
    Box box = intersect(rounded(place), bounds(target));
    if (box.empty()) return;
    if (wholePixels(place, plane.width, plane.height)) {
        int px = int(place.x), py = int(place.y);
        for (int y = box.y; y < box.y + box.h; ++y) {
            const Span& s = spans[std::size_t(y - py)];
            // For a transparent row x0 is not below x1, so the loop is skipped.
            int x0 = std::max(box.x, px + int(s.first)), x1 = std::min(box.x + box.w, px + int(s.end));
            const std::uint32_t* src = plane.pixels + std::size_t(y - py) * plane.width + (x0 - px);
            std::uint32_t* out = rowOf(target, y);
            for (int x = x0; x < x1; ++x, ++src)
                out[x] = over(out[x], *src);
        }
        return;
    }
    Taps cols, rows;
    taps(box.x, box.w, place.x, place.w, plane.width, cols);
    taps(box.y, box.h, place.y, place.h, plane.height, rows);
    double scaleX = place.w / double(plane.width);
    for (int y = 0; y < box.h; ++y) {
        std::uint32_t r0 = rows.index[std::size_t(y)], wy = rows.weight[std::size_t(y)];
        // The clamp keeps the read inside the plane; on the last row wy is 0, so the repeated row
        // adds nothing.
        std::uint32_t r1 = std::min<std::uint32_t>(r0 + 1, std::uint32_t(plane.height - 1));
        // With weight 0 the lower row isn't sampled, so its span must not widen the range.
        Span s0 = spans[r0], s1 = wy ? spans[r1] : spans[r0];
        bool empty0 = s0.first >= s0.end, empty1 = s1.first >= s1.end;
        if (empty0 && empty1) continue;
        // The union of both spans. An empty one is left out, since its bounds at the plane's width
        // would stretch the range to the right edge.
        std::uint32_t first = std::min(empty0 ? s1.first : s0.first, empty1 ? s0.first : s1.first);
        std::uint32_t end = std::max(empty0 ? s1.end : s0.end, empty1 ? s0.end : s1.end);
        // Target columns that can read a sample in [first - 1, end + 1).
        int x0 = int(std::floor(place.x + (double(first) - 1.0) * scaleX)) - box.x;
        int x1 = int(std::ceil(place.x + (double(end) + 1.0) * scaleX)) - box.x;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, box.w);
        const std::uint32_t* top = plane.pixels + std::size_t(r0) * plane.width;
        const std::uint32_t* bottom = plane.pixels + std::size_t(r1) * plane.width;
        std::uint32_t* out = rowOf(target, box.y + y) + box.x;
        for (int x = x0; x < x1; ++x) {
            std::uint32_t c0 = cols.index[std::size_t(x)], wx = cols.weight[std::size_t(x)];
            std::uint32_t c1 = std::min<std::uint32_t>(c0 + 1, std::uint32_t(plane.width - 1));
            std::uint32_t p[4] = { top[c0], top[c1], bottom[c0], bottom[c1] };
            // Gaps inside a span leave the target as it is.
            if (((p[0] | p[1] | p[2] | p[3]) >> 24) == 0) continue;
            // In the order of p; wx 64 and wy 128 give 24576, 8192, 24576 and 8192, together
            // 65536.
            std::uint32_t weights[4] = { (256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy };
            out[x] = overSampled(out[x], p, weights);
        }
    }
}

} // namespace software_frame
