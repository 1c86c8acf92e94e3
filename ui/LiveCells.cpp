#include "ui/LiveCells.h"

#include "platform/CascadeScreen.h"
#include "platform/LiveLayer.h"

namespace ui_live {

namespace {

    CascadeRect mapped(const CascadeRect& dest, long pictureW, long pictureH, long x, long y, long w, long h)
    {
        double sx = double(dest.w) / double(pictureW), sy = double(dest.h) / double(pictureH);
        long x0 = dest.x + long(x * sx + 0.5), y0 = dest.y + long(y * sy + 0.5);
        long x1 = dest.x + long((x + w) * sx + 0.5), y1 = dest.y + long((y + h) * sy + 0.5);
        return CascadeRect(x0, y0, (unsigned long)std::max(0L, x1 - x0), (unsigned long)std::max(0L, y1 - y0));
    }

} // namespace

void show(int id, const LiveShow& show, const CascadeRect& dest, long pictureW, long pictureH)
{
    if (pictureW <= 0 || pictureH <= 0 || !show.image)
        return;
    live_layer::Cell cell;
    cell.image = show.image;
    cell.dest = mapped(dest, pictureW, pictureH, show.x, show.y, show.w, show.h);
    cell.keepAspect = show.keepAspect;
    cell.caption = show.caption;
    if (show.caption)
        cell.captionDest = mapped(dest, pictureW, pictureH, show.captionX, show.captionY, long(show.caption->width),
                                  long(show.caption->height));
    cell.urlCaption = show.urlCaption;
    if (show.urlCaption)
        cell.urlCaptionDest = mapped(dest, pictureW, pictureH, show.urlCaptionX, show.urlCaptionY,
                                     long(show.urlCaption->width), long(show.urlCaption->height));
    live_layer::show(id, cell);
}

void hide(int id) { live_layer::hide(id); }

double refreshRate() { return CascadeScreen::GetRefreshRate(); }

} // namespace ui_live
