/*
 * Validates a picture's planes and the row pitch, then hands the plane columns to the packing
 * kernel, which does the conversion.
 */
#include "imaging/PackedYuv.h"

#include "imaging/Image.h"
#include "imaging/simd/Kernels.h"

#include <initializer_list>

bool packPictureVYUY422(Image* picture, unsigned char* out, unsigned long rowBytes)
{
    if (!picture || !out)
        return false;
    const long w = picture->GetWidth(), h = picture->GetHeight();
    // Plane order is red, blue, green, so index 1 is blue.
    Bitmap* red = picture->GetPlane(0);
    const bool colour = picture->GetColorTypeValue() == Image_Color_TrueColor;
    // A grey picture is the same plane three times: Y = sample, Cb = Cr = 128.
    Bitmap* blue = colour ? picture->GetPlane(1) : red;
    Bitmap* green = colour ? picture->GetPlane(2) : red;
    // Testing w <= 0 first keeps a negative width out of the unsigned cast.
    if (!red || !blue || !green || w <= 0 || h <= 0 || rowBytes < 2ul * static_cast<unsigned long>(w))
        return false;
    // The kernel gets only column pointers and one size, so a smaller plane would be read out of
    // bounds.
    for (const Bitmap* plane : { red, blue, green })
        if (plane->GetWidth() != w || plane->GetHeight() != h)
            return false;
    const simd::ConstColourColumns planes { red->Columns(), blue->Columns(), green->Columns() };
    simd::kernels().packVYUY(planes, w, h, out, static_cast<long>(rowBytes));
    return true;
}
