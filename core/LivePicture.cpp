#include "core/LivePicture.h"

bool LiveImage::resize(unsigned w, unsigned h)
{
    if (w == 0 || h == 0 || w > 8192 || h > 8192) return false;
    width = w;
    height = h;
    yPitch = w;
    cPitch = chromaWidth();
    bytes.resize(std::size_t(yPitch) * h + 2 * std::size_t(cPitch) * chromaHeight());
    return true;
}
