// The operations of Image that change its samples or its size: resizing,
// cropping, pasting, the intensity path and the filters.
//
// Brightness filters on a True Color image run on one intensity plane (the
// mean of the three colour planes) and then rescale every colour sample by
// filtered / unfiltered intensity, so the three planes change together and
// hues stay. Operations that replace planes make every new plane first and
// install them only when all exist, so a failure leaves the image as it was.
#include "imaging/Image.h"

#include "imaging/BitmapSample.h"
#include "imaging/simd/Kernels.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

using bitmap_sample::kDarkMean;

int planeCount(Image_Color_Type type)
{
    return type == Image_Color_TrueColor ? 3 : (type == Image_Color_Greyscale ? 1 : 0);
}

// Makes a Bitmap with the given constructor arguments; null with the code
// set when it could not be made completely.
template <typename... Args>
std::unique_ptr<Bitmap> makePlane(Bmp_Error_Code* err, Args&&... args)
{
    std::unique_ptr<Bitmap> plane(new (std::nothrow) Bitmap(std::forward<Args>(args)..., err));
    if (!plane) {
        *err = Bmp_Out_Of_Memory;
        return nullptr;
    }
    if (*err != Bmp_Success) return nullptr;
    return plane;
}

} // namespace

// ------------------------------------------------------ sizing and pasting

int Image::Resize(long newWidth, long newHeight, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    const int count = planeCount(colorType);
    std::unique_ptr<Bitmap> made[3];
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr) {
            *err = Bmp_Invalid_Argument;
            return 1;
        }
        made[i] = makePlane(err, newWidth, newHeight, planes[i]);
        if (!made[i]) return 1;
    }
    for (int i = 0; i < count; ++i) {
        delete planes[i];
        planes[i] = made[i].release();
    }
    width = newWidth;
    height = newHeight;
    // The decoded full-size planes are gone: their share of the budget too.
    decodeShare.shrinkTo(static_cast<long long>(width) * height);
    return 0;
}

int Image::ResizeKeepAspectRatio(long boxWidth, long boxHeight, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    // No aspect ratio without a size on both sides (and no division by 0).
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    // The precisions are part of the result: the ratios in single precision,
    // the height in double precision from the single-precision ratio, the
    // width in single precision. 1280 x 720 into 1024 x 768 gives 1024 x 575.
    const float imageRatio = float(width) / float(height);
    const float boxRatio = float(boxWidth) / float(boxHeight);
    if (imageRatio > boxRatio) {
        boxHeight = static_cast<long>(double(boxWidth) * (1.0 / double(imageRatio)));
    } else if (imageRatio < boxRatio) {
        boxWidth = static_cast<long>(float(boxHeight) * imageRatio);
    }
    return Resize(boxWidth, boxHeight, err);
}

int Image::Crop(long left, long top, long right, long bottom, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    if (right >= width) right = width - 1;
    if (bottom >= height) bottom = height - 1;
    // A corner outside the image or an empty rectangle keeps nothing: refused.
    if (left < 0 || top < 0 || left > right || top > bottom) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    const int count = planeCount(colorType);
    std::unique_ptr<Bitmap> made[3];
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr) {
            *err = Bmp_Invalid_Argument;
            return 1;
        }
        made[i] = makePlane(err, left, top, right, bottom, planes[i]);
        if (!made[i]) return 1;
    }
    for (int i = 0; i < count; ++i) {
        delete planes[i];
        planes[i] = made[i].release();
    }
    width = right - left + 1;
    height = bottom - top + 1;
    decodeShare.shrinkTo(static_cast<long long>(width) * height);
    return 0;
}

int Image::Paste(long x, long y, Image* source, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (source == nullptr || source->planes[0] == nullptr || planes[0] == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    if (planes[0]->Copy(x, y, source->planes[0], err) != 0 || *err != Bmp_Success) return 1;
    if (colorType != Image_Color_TrueColor) return 0;
    // A Greyscale source is grey in every colour plane.
    Bitmap* blue = source->planes[1] ? source->planes[1] : source->planes[0];
    Bitmap* green = source->planes[2] ? source->planes[2] : source->planes[0];
    if (planes[1] == nullptr || planes[2] == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    if (planes[1]->Copy(x, y, blue, err) != 0 || *err != Bmp_Success) return 1;
    if (planes[2]->Copy(x, y, green, err) != 0 || *err != Bmp_Success) return 1;
    return 0;
}

// -------------------------------------------------------------- intensity

Bitmap* Image::pbmpMakeIntensityBitmap(Bmp_Error_Code* err)
{
    if (err == nullptr) return nullptr;
    *err = Bmp_Success;
    if (planes[0] == nullptr) {
        *err = Bmp_Invalid_Argument;
        return nullptr;
    }
    // A Greyscale image is its own intensity.
    if (colorType != Image_Color_TrueColor || planes[1] == nullptr || planes[2] == nullptr) {
        std::unique_ptr<Bitmap> copy = makePlane(err, static_cast<const Bitmap*>(planes[0]));
        return copy.release();
    }
    // Average writes every sample, so a fresh plane stands in for the copy
    // of plane 0.
    std::unique_ptr<Bitmap> intensity = makePlane(err, planes[0]->GetWidth(), planes[0]->GetHeight());
    if (!intensity) return nullptr;
    intensity->Average(planes[0], planes[1], planes[2], err);
    return intensity.release();
}

int Image::SetIntensity(Bitmap* before, Bitmap* after, Bmp_Error_Code* err)
{
    if (before == nullptr || after == nullptr || planes[0] == nullptr) return 1;
    if (colorType != Image_Color_TrueColor || planes[1] == nullptr || planes[2] == nullptr)
        return planes[0]->SetIntensity(before, after, err);

    Bitmap *red = planes[0], *blue = planes[1], *green = planes[2];
    const long w = std::min({ width, red->GetWidth(), blue->GetWidth(), green->GetWidth() });
    const long h = std::min({ height, red->GetHeight(), blue->GetHeight(), green->GetHeight() });
    if (before->GetWidth() < w || before->GetHeight() < h || after->GetWidth() < w || after->GetHeight() < h) {
        // Partial intensity planes: dark pass everywhere, then each plane
        // rescaled over the area it shares with them.
        for (long x = 0; x < w; ++x) {
            unsigned char *r = red->GetColumn(x), *b = blue->GetColumn(x), *g = green->GetColumn(x);
            for (long y = 0; y < h; ++y) {
                const unsigned char m = bitmap_sample::mean(r[y], b[y], g[y]);
                if (m < kDarkMean) r[y] = b[y] = g[y] = m;
            }
        }
        red->SetIntensity(before, after, err);
        blue->SetIntensity(before, after, err);
        green->SetIntensity(before, after, err);
        return 0;
    }
    simd::kernels().rescaleColours({ red->Columns(), blue->Columns(), green->Columns() },
                                   before->Columns(), after->Columns(), w, h);
    return 0;
}

int Image::Intensify(Bitmap* before, Bitmap* after, float strength, Bmp_Error_Code* err)
{
    const int count = planeCount(colorType);
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr || planes[i]->Intensify(before, after, strength, err) != 0)
            return 1;
    }
    return 0;
}

// ------------------------------------------------ filters through intensity

namespace {

enum class Brightness { Smooth,
                        Sharpen,
                        Stretch,
                        Equalize };

struct BrightnessArgs {
    Brightness filter;
    unsigned char radius;
    long left, top, right, bottom;
    int cut;
};

int runOnPlane(Bitmap* plane, const BrightnessArgs& a, Bmp_Error_Code* err)
{
    switch (a.filter) {
    case Brightness::Smooth:
        return plane->Smooth(a.radius, a.left, a.top, a.right, a.bottom, err);
    case Brightness::Sharpen:
        return plane->Sharpen(a.radius, a.left, a.top, a.right, a.bottom, err);
    case Brightness::Stretch:
        return a.cut == 0 ? plane->LinearStretchHistogram(err)
                          : plane->LinearStretchHistogram(a.cut, err);
    case Brightness::Equalize:
        return plane->Equalize(err);
    }
    return 1;
}

} // namespace

// Greyscale: the filter on plane 0, its result returned. True Color: the filter
// on a copy of the intensity, then the colour planes follow it; returns 0
// whatever the inner steps reported (the code shows a failure), and a step that
// fails ends the path early with the image intact.
static int filterThroughIntensity(Image* image, Bitmap* plane0, Image_Color_Type type,
                                  const BrightnessArgs& args, float strength,
                                  Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (type == Image_Color_Greyscale) {
        if (plane0 == nullptr) {
            *err = Bmp_Invalid_Argument;
            return 1;
        }
        return runOnPlane(plane0, args, err) != 0 ? 1 : 0;
    }
    if (type != Image_Color_TrueColor) return 0;
    std::unique_ptr<Bitmap> before(image->pbmpMakeIntensityBitmap(err));
    if (!before) return 0;
    std::unique_ptr<Bitmap> after = makePlane(err, static_cast<const Bitmap*>(before.get()));
    if (!after) return 0;
    if (runOnPlane(after.get(), args, err) != 0) return 0;
    if (args.filter == Brightness::Sharpen)
        image->Intensify(before.get(), after.get(), strength, err);
    else
        image->SetIntensity(before.get(), after.get(), err);
    return 0;
}

int Image::Smooth(unsigned char radius, float strength, Bmp_Error_Code* err)
{
    return Smooth(radius, strength, 0, 0, width - 1, height - 1, err);
}

// The strength is not used by the blur.
int Image::Smooth(unsigned char radius, float strength, long left, long top, long right,
                  long bottom, Bmp_Error_Code* err)
{
    // The whole of a True Color image with a small radius: one fused pass.
    if (err != nullptr && colorType == Image_Color_TrueColor && width > 0 && height > 0 && radius <= simd::kMaxFusedRadius && left <= 0 && top <= 0 && right >= width - 1 && bottom >= height - 1) {
        bool planesFit = true;
        for (Bitmap* plane : planes)
            planesFit = planesFit && plane != nullptr && plane->GetWidth() == width && plane->GetHeight() == height;
        if (planesFit && simd::kernels().smoothColours({ planes[0]->Columns(), planes[1]->Columns(), planes[2]->Columns() }, width, height, radius)) {
            *err = Bmp_Success;
            return 0;
        }
    }
    const BrightnessArgs args { Brightness::Smooth, radius, left, top, right, bottom, 0 };
    return filterThroughIntensity(this, planes[0], colorType, args, strength, err);
}

int Image::Sharpen(unsigned char radius, float strength, Bmp_Error_Code* err)
{
    return Sharpen(radius, strength, 0, 0, width - 1, height - 1, err);
}

// Greyscale: plane 0 becomes the high-pass response itself; strength unused.
int Image::Sharpen(unsigned char radius, float strength, long left, long top, long right,
                   long bottom, Bmp_Error_Code* err)
{
    const BrightnessArgs args { Brightness::Sharpen, radius, left, top, right, bottom, 0 };
    return filterThroughIntensity(this, planes[0], colorType, args, strength, err);
}

// cut 0: the plain stretch; otherwise the stretch with that cut.
int Image::LinearStretchHistogram(int cut, Bmp_Error_Code* err)
{
    const BrightnessArgs args { Brightness::Stretch, 0, 0, 0, 0, 0, cut };
    return filterThroughIntensity(this, planes[0], colorType, args, 0.0f, err);
}

int Image::Equalize(Bmp_Error_Code* err)
{
    const BrightnessArgs args { Brightness::Equalize, 0, 0, 0, 0, 0, 0 };
    return filterThroughIntensity(this, planes[0], colorType, args, 0.0f, err);
}

// ------------------------------------------------------- filters per plane

namespace {
template <typename Filter>
int perPlane(Bitmap* const* planes, Image_Color_Type type, Filter filter)
{
    const int count = planeCount(type);
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr || filter(planes[i]) != 0) return 1;
    }
    return 0;
}
} // namespace

int Image::Negative(Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->Negative(err); });
}

int Image::Scale(float factor, Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->Scale(factor, err); });
}

int Image::Scale(int offset, Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->Scale(offset, err); });
}

int Image::FlipHorizontal(Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->FlipHorizontal(err); });
}

int Image::FlipVertical(Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->FlipVertical(err); });
}

int Image::Mosaic(unsigned char blockSize, Bmp_Error_Code* err)
{
    return perPlane(planes, colorType, [&](Bitmap* p) { return p->Mosaic(blockSize, err); });
}

// ------------------------------------------------------------- conversion

int Image::MakeGreyscale(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    if (colorType != Image_Color_TrueColor) return 0;
    Bitmap* intensity = pbmpMakeIntensityBitmap(err);
    if (intensity == nullptr) return 1; // the image keeps its colour planes
    for (Bitmap*& plane : planes) {
        delete plane;
        plane = nullptr;
    }
    planes[0] = intensity;
    colorType = Image_Color_Greyscale;
    return 0;
}
