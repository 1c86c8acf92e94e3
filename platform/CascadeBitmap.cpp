#include "platform/CascadeBitmap.h"

#include "core/Limits.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/CascadeFile.h"
#include "platform/CascadeFont.h"
#include "platform/FontRender.h"
#include "platform/PlatformLog.h"
#include "platform/PngFile.h"

namespace {

constexpr unsigned long kMaxSide = kMaxPictureSide; // the loaders refuse larger pictures first

// Straight-alpha "over": src (with coverage applied) onto dst.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t src, unsigned coverage)
{
    // Half coverage of opaque white on opaque black: sa = (255 * 128 + 127) / 255 = 128, keep =
    // 127, oa = 255, and each channel becomes (255 * 128 + 127) / 255 = 128, giving 0xFF808080.
    unsigned sa = ((src >> 24) * coverage + 127) / 255;
    if (sa == 0) return dst;
    if (sa == 255) return src | 0xFF000000u;
    unsigned da = dst >> 24;
    unsigned keep = da * (255 - sa) / 255; // what shows of dst, 0..255
    unsigned oa = sa + keep;
    auto mix = [&](int shift) {
        unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Dividing by the resulting alpha brings the weighted sum back to straight alpha; oa is at
        // least 1 here because sa == 0 has already returned.
        return ((s * sa + d * keep) + oa / 2) / oa;
    };
    return (oa << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

inline std::uint32_t pack(const CascadeColor& c)
{
    return (std::uint32_t(c.a) << 24) | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// The part of (x, y, w, h) inside a width x height area, as [x0, x1) x [y0, y1).
bool clip(long x, long y, unsigned long w, unsigned long h, unsigned long width, unsigned long height,
          long& x0, long& y0, long& x1, long& y1)
{
    // The ends are exclusive: x = -10 and w = 30 in an area 100 wide give [0, 20). The caller
    // keeps its own x and y to work out how much was cut off at the left and top.
    x0 = std::max(x, 0L);
    y0 = std::max(y, 0L);
    x1 = std::min(x + static_cast<long>(w), static_cast<long>(width));
    y1 = std::min(y + static_cast<long>(h), static_cast<long>(height));
    return x0 < x1 && y0 < y1;
}

} // namespace

CascadeBitmap::CascadeBitmap(CascadeFile& file, unsigned long ramType) { LoadFromFile(file, ramType); }

CascadeBitmap::CascadeBitmap(const CascadeDims& dims) { Create(dims); }

bool CascadeBitmap::Create(const CascadeDims& dims)
{
    // Emptied first, so a refused size leaves an invalid bitmap and not the old picture. Copies
    // that share the old block keep it.
    m_pixels.reset();
    m_width = m_height = 0;
    if (dims.w == 0 || dims.h == 0 || dims.w > kMaxSide || dims.h > kMaxSide) return false;
    m_pixels = std::make_shared<PixelBlock>(dims.w * dims.h);
    m_width = dims.w;
    m_height = dims.h;
    return true;
}

bool CascadeBitmap::LoadFromFile(CascadeFile& file, unsigned long)
{
    m_pixels.reset();
    m_width = m_height = 0;
    if (!file.IsOpen()) return false;
    // Needs no video subsystem, so this works before the loop starts.
    std::vector<std::uint32_t> loaded;
    unsigned long w = 0, h = 0;
    std::string error;
    if (!png_file::read(file.GetPath(), kMaxSide, loaded, w, h, error)) {
        platform_log::write("cannot load picture %s: %s", file.GetPath(), error.c_str());
        return false;
    }
    bool ok = Create(CascadeDims(w, h));
    if (ok) {
        // Transparent pixels stay unwritten: a mapped block's untouched pages cost nothing.
        std::uint32_t* out = m_pixels->data();
        for (std::size_t i = 0; i < loaded.size(); ++i)
            if (loaded[i]) out[i] = loaded[i];
    }
    return ok;
}

void CascadeBitmap::detach()
{
    // This bitmap moves to the new copy; the others stay on the old block with their pixels
    // unchanged.
    if (m_pixels && m_pixels.use_count() > 1) m_pixels = std::make_shared<PixelBlock>(*m_pixels);
}

std::uint32_t* CascadeBitmap::GetWritablePixels()
{
    // The pointer is good for this bitmap alone only until it is copied: the copy shares the
    // block, and later writes through an old pointer would show in both.
    detach();
    return m_pixels ? m_pixels->data() : nullptr;
}

bool CascadeBitmap::FillRectangle(const CascadeRect& rect, const CascadeColor& color)
{
    if (!m_pixels) return false;
    long x0, y0, x1, y1;
    if (!clip(rect.x, rect.y, rect.w, rect.h, m_width, m_height, x0, y0, x1, y1)) return true;
    detach();
    std::uint32_t value = pack(color);
    // Tests the whole packed value, so alpha 0 with a non-zero colour takes the ordinary fill
    // below and keeps its colour bits. Full-width rows lie end to end and are cleared in one call.
    if (value == 0) { // transparent: only what is drawn is written
        if (x0 == 0 && x1 == static_cast<long>(m_width)) {
            m_pixels->clear(std::size_t(y0) * m_width, std::size_t(y1 - y0) * m_width);
            return true;
        }
        for (long y = y0; y < y1; ++y)
            m_pixels->clear(std::size_t(y) * m_width + std::size_t(x0), std::size_t(x1 - x0));
        return true;
    }
    for (long y = y0; y < y1; ++y) {
        std::uint32_t* row = m_pixels->data() + y * static_cast<long>(m_width);
        std::fill(row + x0, row + x1, value);
    }
    return true;
}

bool CascadeBitmap::DrawString(const char* text, const CascadePoint& at, CascadeFont& font,
                               const CascadeColor& color, unsigned long)
{
    if (!m_pixels || !text || !font.IsValid()) return false;
    std::vector<std::uint8_t> alpha;
    unsigned long w, h;
    // No coverage is a success for an empty string and a failure for other text.
    if (!font_render::coverage(*font.GetFace(), text, alpha, w, h)) return *text == '\0';
    long x0, y0, x1, y1;
    if (!clip(at.x, at.y, w, h, m_width, m_height, x0, y0, x1, y1)) return true;
    detach();
    std::uint32_t ink = pack(color);
    for (long y = y0; y < y1; ++y) {
        std::uint32_t* row = m_pixels->data() + y * static_cast<long>(m_width);
        // Shifted back by at.x so that the destination column indexes it directly: with at.x = 10,
        // column 12 reads coverage column 2. Clipping keeps x at or above at.x.
        const std::uint8_t* cov = alpha.data() + (y - at.y) * static_cast<long>(w) - at.x;
        for (long x = x0; x < x1; ++x)
            row[x] = over(row[x], ink, cov[x]);
    }
    return true;
}

bool CascadeBitmap::DrawBitmap(const CascadeBitmap& src, const CascadeRect& dest)
{
    if (!m_pixels || !src.m_pixels || dest.IsEmpty()) return false;
    long x0, y0, x1, y1;
    if (!clip(dest.x, dest.y, dest.w, dest.h, m_width, m_height, x0, y0, x1, y1)) return true;
    // Keep the source alive and unchanged even when it is this bitmap.
    auto source = src.m_pixels;
    unsigned long sw = src.m_width, sh = src.m_height;
    // When src shares this block, the reference held in source makes the count at least two, so
    // this copies and the loop reads pixels it has not yet overwritten.
    detach();
    for (long y = y0; y < y1; ++y) {
        // Nearest source pixel, sampled at the centre of each destination pixel.
        unsigned long sy = static_cast<unsigned long>(((2 * (y - dest.y) + 1) * sh) / (2 * dest.h));
        const std::uint32_t* srow = source->data() + sy * sw;
        std::uint32_t* row = m_pixels->data() + y * static_cast<long>(m_width);
        for (long x = x0; x < x1; ++x) {
            // Shrinking 4 pixels to 2 picks columns (1 * 4) / 4 = 1 and (3 * 4) / 4 = 3. The
            // result stays below sw because 2 * offset + 1 is less than 2 * dest.w.
            unsigned long sx = static_cast<unsigned long>(((2 * (x - dest.x) + 1) * sw) / (2 * dest.w));
            row[x] = over(row[x], srow[sx], 255);
        }
    }
    return true;
}

CascadeColor CascadeBitmap::GetPixel(long x, long y) const
{
    if (!m_pixels || x < 0 || y < 0 || x >= static_cast<long>(m_width) || y >= static_cast<long>(m_height))
        return CascadeColor(0, 0, 0, 0);
    std::uint32_t p = m_pixels->data()[y * m_width + x];
    return CascadeColor((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
}
