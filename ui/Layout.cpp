#include "ui/Layout.h"

#include <algorithm>

namespace layout {

// The icon group is 124 x 106; screens smaller than that are not supported.
CascadePoint iconCorner(const CascadeRect& screen)
{
    long x = static_cast<long>(static_cast<double>(screen.w - 124) * 0.98) + screen.x;
    long y = static_cast<long>(static_cast<double>(screen.h - 106) * 0.98);
    return CascadePoint(x, y);
}

CascadeRect videoDestination(const CascadeRect& screen, const CascadeRect& scale)
{
    double rx = static_cast<double>(scale.w) / static_cast<double>(screen.w);
    double ry = static_cast<double>(scale.h) / static_cast<double>(screen.h);
    return CascadeRect(static_cast<long>(screen.x * rx + scale.x + 0.5),
                       static_cast<long>(screen.y * ry + scale.y + 0.5),
                       static_cast<unsigned long>(screen.w * rx + 0.5),
                       static_cast<unsigned long>(screen.h * ry + 0.5));
}

CascadeRect menuSpinner(const CascadeRect& screen)
{
    return CascadeRect(static_cast<long>(screen.w / 2) + screen.x - 214,
                       static_cast<long>(screen.h * 0.85), 429, 63);
}

// The band's x leaves out the screen's x on purpose: it is measured from
// the plane's left edge.
CascadeRect menuBand(const CascadeRect& screen)
{
    return CascadeRect(static_cast<long>((screen.w - 700) / 2),
                       static_cast<long>(screen.h * 0.75) + screen.y - 10, 700, 135);
}

long menuLabelTop(const CascadeRect& screen)
{
    return static_cast<long>(screen.h * 0.75) + screen.y;
}

// A box larger than the screen starts at its edge rather than wrapping the
// unsigned difference far off screen.
CascadeRect centredBox(const CascadeRect& screen, unsigned long w, unsigned long h)
{
    long x = screen.w > w ? static_cast<long>((screen.w - w) / 2) : 0;
    long y = screen.h > h ? static_cast<long>((screen.h - h) / 2) : 0;
    return CascadeRect(x, y, w, h);
}

double dialogScale(const CascadeRect& screen, unsigned long w, unsigned long h)
{
    constexpr unsigned long kMargin = 8;
    if (w == 0 || h == 0) return 1.0;
    double room_w = screen.w > 2 * kMargin ? static_cast<double>(screen.w - 2 * kMargin) : 1.0;
    double room_h = screen.h > 2 * kMargin ? static_cast<double>(screen.h - 2 * kMargin) : 1.0;
    double scale = std::min({ 1.0, room_w / static_cast<double>(w), room_h / static_cast<double>(h) });
    return scale;
}

unsigned long fittingFontSize(unsigned long full, unsigned long widthAtFull, unsigned long room)
{
    if (widthAtFull <= room || widthAtFull == 0) return full;
    return static_cast<unsigned long>(static_cast<double>(full) * static_cast<double>(room) / static_cast<double>(widthAtFull));
}

} // namespace layout
