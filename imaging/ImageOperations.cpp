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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

// The sample loops are written for the vectoriser, which this build's -O2
// leaves off; the results do not depend on it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

// The per-pixel loops also get a build for wider vector units, chosen at run
// time; IEEE single precision gives the same results at any width.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VISTARO_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VISTARO_WIDE_VECTORS
#endif

namespace {

// Pixels whose mean is below this lose their colour before rescaling: their
// ratio of blurred to unblurred intensity would blow up colour noise.
constexpr unsigned kDarkMean = 20;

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

// Dark pixels lose their colour (the mean stays, so before still holds),
// then the three samples are rescaled by after / before. Each step only reads
// its own pixel, so both run in one pass with one ratio per pixel. When
// beforeIsMean, pb holds each pixel's own mean and is used as it.
template <bool beforeIsMean>
[[gnu::always_inline]] inline void rescaleColumn(unsigned char* __restrict r,
                                                 unsigned char* __restrict b,
                                                 unsigned char* __restrict g,
                                                 const unsigned char* __restrict pb,
                                                 const unsigned char* __restrict pa, long h)
{
    for (long y = 0; y < h; ++y) {
        const unsigned char rr = r[y], bb = b[y], gg = g[y], before_ = pb[y], after_ = pa[y];
        const unsigned char m = beforeIsMean ? before_ : bitmap_sample::mean(rr, bb, gg);
        const unsigned keep = 0u - unsigned(m >= kDarkMean);
        r[y] = bitmap_sample::rescale(bitmap_sample::pick(rr, m, keep), before_, after_);
        b[y] = bitmap_sample::rescale(bitmap_sample::pick(bb, m, keep), before_, after_);
        g[y] = bitmap_sample::rescale(bitmap_sample::pick(gg, m, keep), before_, after_);
    }
}

VISTARO_WIDE_VECTORS void rescalePlanes(Bitmap* red, Bitmap* blue, Bitmap* green,
                                        const Bitmap* before, const Bitmap* after, long w,
                                        long h)
{
    for (long x = 0; x < w; ++x)
        rescaleColumn<false>(red->GetColumn(x), blue->GetColumn(x), green->GetColumn(x),
                             before->GetColumn(x), after->GetColumn(x), h);
}

// floor(s / d) for every s up to 255 d as (s * m) >> k in 32-bit arithmetic,
// for the areas of small boxes. Exact when s * e < 2^k for e = m d - 2^k
// (the rounding of m then never reaches the next integer); find() checks
// every s anyway, and without a fitting pair the caller takes the plain path.
struct BoxDivider {
    bool find(uint32_t d)
    {
        const uint64_t largest = 255ull * d;
        for (int shift = 31; shift > 0; --shift) {
            const uint64_t m = ((1ull << shift) + d - 1) / d;
            if (m * largest >= (1ull << 32)) continue;
            if ((m * d - (1ull << shift)) * largest >= (1ull << shift)) continue;
            multiplier = static_cast<uint32_t>(m);
            this->shift = shift;
            for (uint32_t v = 0; v <= largest; ++v)
                if ((*this)(v) != v / d) return false;
            return true;
        }
        return false;
    }
    uint32_t operator()(uint32_t s) const { return (s * multiplier) >> shift; }
    uint32_t multiplier = 1;
    int shift = 0;
};

// The largest radius the fused smoothing takes: 15 x 15 sums of samples fit
// 16 bits.
constexpr long kFusedMaxRadius = 7;

// Smoothing of a whole True Color image in one pass over its planes: the same
// integers as intensity plane, box blur of it and SetIntensity, without the
// three full-size planes in between. Column x is rescaled once the intensity
// and column sums of the columns up to x + radius exist; those are made from
// colour columns not yet rescaled. The intensity and column sums live in a
// ring of 2 radius + 1 columns. Returns false, with nothing changed, when
// the scratch memory cannot be had.
VISTARO_WIDE_VECTORS bool smoothFused(Bitmap* red, Bitmap* blue, Bitmap* green, long w, long h, long r)
{
    const long n = 2 * r + 1;
    const long slots = std::min(n, w);
    BoxDivider divide;
    if (!divide.find(static_cast<uint32_t>(n * n))) return false;
    const size_t rows = static_cast<size_t>(h);
    std::unique_ptr<unsigned char[]> intensity(new (std::nothrow) unsigned char[slots * rows]);
    std::unique_ptr<uint16_t[]> columnSums(new (std::nothrow) uint16_t[slots * rows]);
    std::unique_ptr<uint16_t[]> padded(new (std::nothrow) uint16_t[rows + 2 * r]);
    std::unique_ptr<uint16_t[]> sum(new (std::nothrow) uint16_t[rows]);
    std::unique_ptr<unsigned char[]> blurred(new (std::nothrow) unsigned char[rows]);
    if (!intensity || !columnSums || !padded || !sum || !blurred) return false;

    auto slot = [&](long c) { return static_cast<size_t>(c % slots) * rows; };
    auto clampColumn = [&](long c) { return std::clamp(c, 0L, w - 1); };
    long highest = -1; // the last column whose intensity and sums exist
    auto ensureColumn = [&](long c) {
        while (highest < c) {
            const long k = ++highest;
            const unsigned char* __restrict pr = red->GetColumn(k);
            const unsigned char* __restrict pb = blue->GetColumn(k);
            const unsigned char* __restrict pg = green->GetColumn(k);
            unsigned char* __restrict in = intensity.get() + slot(k);
            for (long y = 0; y < h; ++y)
                in[y] = bitmap_sample::mean(pr[y], pb[y], pg[y]);
            // Rows clamped into the plane: edge replication.
            uint16_t* __restrict pad = padded.get();
            for (long i = 0; i < r; ++i)
                pad[i] = in[0];
            for (long y = 0; y < h; ++y)
                pad[r + y] = in[y];
            for (long i = 0; i < r; ++i)
                pad[r + h + i] = in[h - 1];
            uint16_t* __restrict out = columnSums.get() + slot(k);
            for (long y = 0; y < h; ++y)
                out[y] = pad[y];
            for (long d = 1; d < n; ++d) {
                const uint16_t* __restrict shifted = pad + d;
                for (long y = 0; y < h; ++y)
                    out[y] = uint16_t(out[y] + shifted[y]);
            }
        }
    };
    uint16_t* __restrict total = sum.get();
    auto addColumn = [&](long c, int sign) {
        const uint16_t* __restrict v = columnSums.get() + slot(c);
        if (sign > 0)
            for (long y = 0; y < h; ++y)
                total[y] = uint16_t(total[y] + v[y]);
        else
            for (long y = 0; y < h; ++y)
                total[y] = uint16_t(total[y] - v[y]);
    };

    std::fill(total, total + h, uint16_t(0));
    for (long k = -r; k <= r; ++k) {
        const long c = clampColumn(k);
        ensureColumn(c);
        addColumn(c, +1);
    }
    unsigned char* __restrict after = blurred.get();
    for (long x = 0;; ++x) {
        for (long y = 0; y < h; ++y)
            after[y] = static_cast<unsigned char>(divide(total[y]));
        // The ring holds this column's intensity: the pixels' own means.
        rescaleColumn<true>(red->GetColumn(x), blue->GetColumn(x), green->GetColumn(x),
                            intensity.get() + slot(x), after, h);
        if (x == w - 1) break;
        // Drop clamp(x - r) before its slot can be reused by the incoming one.
        addColumn(clampColumn(x - r), -1);
        const long incoming = clampColumn(x + r + 1);
        ensureColumn(incoming);
        addColumn(incoming, +1);
    }
    return true;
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
    rescalePlanes(red, blue, green, before, after, w, h);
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
    if (err != nullptr && colorType == Image_Color_TrueColor && width > 0 && height > 0 && radius <= kFusedMaxRadius && left <= 0 && top <= 0 && right >= width - 1 && bottom >= height - 1) {
        bool planesFit = true;
        for (Bitmap* plane : planes)
            planesFit = planesFit && plane != nullptr && plane->GetWidth() == width && plane->GetHeight() == height;
        if (planesFit && smoothFused(planes[0], planes[1], planes[2], width, height, radius)) {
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
