// Storage, construction, access, the per-sample combining operations and the
// statistics of the grey plane. Where the samples live is PlaneMemory.cpp's
// business; the filters are in BitmapFilters.cpp and BitmapTables.cpp.
#include "imaging/Bitmap.h"

#include "imaging/BitmapSample.h"
#include "imaging/PlaneMemory.h"
#include "imaging/simd/Kernels.h"
#include "imaging/simd/RowWindows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

using plane_memory::allocateColumns;
using plane_memory::Fill;
using plane_memory::freeColumns;

// Lets the constructors set an error code without testing for null each time. The dummy is the
// caller's own local, so the returned pointer is good until that constructor returns.
Bmp_Error_Code* orDummy(Bmp_Error_Code* err, Bmp_Error_Code& dummy)
{
    return err != nullptr ? err : &dummy;
}

} // namespace

// Gives a fixed text that the caller must not free. The switch has no default, so a compiler can
// warn when a new code lacks a case; values outside the enum reach the last return.
const char* bmpErrorText(Bmp_Error_Code code)
{
    switch (code) {
    case Bmp_Success:
        return "success";
    case Bmp_Invalid_Argument:
        return "invalid argument";
    case Bmp_Out_Of_Memory:
        return "out of memory";
    case Bmp_File_Error:
        return "file cannot be opened, read or created";
    case Bmp_Gif_Error:
        return "GIF file cannot be read";
    case Bmp_Unknown_Format:
        return "file is neither GIF nor JPEG";
    }
    return "unknown error";
}

// ---------------------------------------------------------------- storage

int Bitmap::AllocatePixelMemory(unsigned char*** out, long w, long h, Bmp_Error_Code* err)
{
    // With nowhere to report an error, nothing is allocated. On each failure path *out keeps its
    // old value, which lets the constructors rely on pixels still being null.
    if (err == nullptr) return 1;
    if (out == nullptr || w < 0 || h < 0) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    unsigned char** columns = allocateColumns(w, h, Fill::Zeroed);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    *out = columns;
    *err = Bmp_Success;
    return 0;
}

// Frees the storage and nulls the caller's pointer. The count of columns comes from this plane's
// width, so the storage must have been made for that width.
int Bitmap::ReleasePixelMemory(unsigned char*** storage, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (storage == nullptr || *storage == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    freeColumns(*storage, width);
    *storage = nullptr;
    *err = Bmp_Success;
    return 0;
}

// Gives a second block of the plane's own size with unset contents. The caller owns it until it
// passes it to Install or FreeStorage, and must fill it before it is read.
unsigned char** Bitmap::NewStorage() const { return allocateColumns(width, height, Fill::Unset); }

void Bitmap::FreeStorage(unsigned char** storage) const { freeColumns(storage, width); }

// Takes ownership of the new storage and frees the old. The old block is freed by the current
// width, so width may change only after this call.
void Bitmap::Install(unsigned char** storage)
{
    freeColumns(pixels, width);
    pixels = storage;
}

// ----------------------------------------------------------- construction

Bitmap::Bitmap(long w, long h, Bmp_Error_Code* err)
    : width(0)
    , height(0)
    , pixels(nullptr)
{
    Bmp_Error_Code dummy;
    err = orDummy(err, dummy);
    if (w < 0 || h < 0) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    // Width and height are set only once the memory exists, so a failed construction leaves a 0 by
    // 0 plane that the access methods handle as empty.
    if (AllocatePixelMemory(&pixels, w, h, err) != 0) return;
    width = w;
    height = h;
}

// Skips the zeroing done by the plain constructor, so the caller must write each sample before
// anything reads it.
Bitmap::Bitmap(long w, long h, Unset, Bmp_Error_Code* err)
    : width(0)
    , height(0)
    , pixels(nullptr)
{
    Bmp_Error_Code dummy;
    err = orDummy(err, dummy);
    if (w < 0 || h < 0) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    pixels = allocateColumns(w, h, Fill::Unset);
    if (pixels == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    width = w;
    height = h;
    *err = Bmp_Success;
}

// Builds a w by h plane by taking, for each target sample, one source sample with no blending.
// Rows are mapped once up front and then reused for each column.
Bitmap::Bitmap(long w, long h, const Bitmap* source, Bmp_Error_Code* err)
    : width(0)
    , height(0)
    , pixels(nullptr)
{
    Bmp_Error_Code dummy;
    err = orDummy(err, dummy);
    // An empty source has nothing to sample from for a non-empty target.
    if (source == nullptr || w < 0 || h < 0 || (w > 0 && h > 0 && (source->width <= 0 || source->height <= 0))) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    unsigned char** columns = allocateColumns(w, h, Fill::Unset);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    pixels = columns;
    width = w;
    height = h;
    *err = Bmp_Success;
    // Without this, the row and column mappings below would have nothing to fill.
    if (w == 0 || h == 0) return;

    // sx = x * source width / width, sy likewise, truncated. The products are
    // formed in 64 bits: they can pass 2^31 for very wide planes.
    const long sw = source->width, sh = source->height;
    std::unique_ptr<uint32_t[]> rowOf(new (std::nothrow) uint32_t[static_cast<size_t>(h)]);
    if (!rowOf) {
        // The object already owns its columns here, so they are released while width still matches
        // them, and only then is the size set to 0.
        Install(nullptr);
        width = height = 0;
        *err = Bmp_Out_Of_Memory;
        return;
    }
    // Shrinking 10 rows to 4 picks source rows 0, 2, 5 and 7. As y is below h, the result stays
    // below the source height.
    for (long y = 0; y < h; ++y)
        rowOf[y] = static_cast<uint32_t>(static_cast<long long>(y) * sh / h);
    // With equal heights each row maps to itself, so whole columns can be copied.
    const bool sameRows = (h == sh);
    const simd::Kernels& kernels = simd::kernels();
    simd::RowWindowPlan plan;
    if (!sameRows && kernels.usesRowWindows) plan.plan(rowOf.get(), h, sh);
    const simd::RowWindows windows = plan.windows();
    long previous = -1;
    for (long x = 0; x < w; ++x) {
        long sx = static_cast<long>(static_cast<long long>(x) * sw / w);
        unsigned char* dst = pixels[x];
        // When widening, neighbouring columns often share a source column: from 2 to 4 the sources
        // are 0, 0, 1, 1, so columns 1 and 3 are copied from the finished column before them.
        // Starting at -1 means column 0 is built from the source.
        if (sx == previous) {
            std::memcpy(dst, pixels[x - 1], static_cast<size_t>(h));
            continue;
        }
        previous = sx;
        const unsigned char* src = source->pixels[sx];
        if (sameRows)
            std::memcpy(dst, src, static_cast<size_t>(h));
        else
            kernels.gatherRows(dst, src, rowOf.get(), h, windows);
    }
}

// Copies a rectangle whose right and bottom corners are included. A rectangle partly outside the
// source is cut down to the part inside, so the new plane can be smaller than asked for.
Bitmap::Bitmap(long left, long top, long right, long bottom, const Bitmap* source,
               Bmp_Error_Code* err)
    : width(0)
    , height(0)
    , pixels(nullptr)
{
    Bmp_Error_Code dummy;
    err = orDummy(err, dummy);
    if (source == nullptr) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    // Never read outside the source: limit every corner to it.
    if (right > source->width - 1) right = source->width - 1;
    if (bottom > source->height - 1) bottom = source->height - 1;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    // Holds for corners given in reverse and for a rectangle wholly outside: with a source 10 wide
    // and left at 12, right has been cut to 9.
    if (left > right || top > bottom) {
        // Nothing of the source inside: a valid empty plane, flagged.
        AllocatePixelMemory(&pixels, 0, 0, err);
        *err = Bmp_Invalid_Argument;
        return;
    }
    // Both ends count, so left 2 and right 5 give 4 columns.
    const long w = right - left + 1, h = bottom - top + 1;
    if (AllocatePixelMemory(&pixels, w, h, err) != 0) return;
    width = w;
    height = h;
    for (long i = 0; i < w; ++i)
        std::memcpy(pixels[i], source->pixels[left + i] + top, static_cast<size_t>(h));
}

Bitmap::Bitmap(const Bitmap* source, Bmp_Error_Code* err)
    : width(0)
    , height(0)
    , pixels(nullptr)
{
    Bmp_Error_Code dummy;
    err = orDummy(err, dummy);
    if (source == nullptr) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    unsigned char** columns = allocateColumns(source->width, source->height, Fill::Unset);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    pixels = columns;
    width = source->width;
    height = source->height;
    // A single copy works because the columns lie one after another in one block starting at
    // pixels[0]. A change to that layout in allocateColumns would break this line and
    // forEachSample. The test keeps pixels[0] from being used on an empty plane.
    if (width > 0 && height > 0)
        std::memcpy(pixels[0], source->pixels[0], static_cast<size_t>(width) * height);
    *err = Bmp_Success;
}

// Also runs with null pixels and width 0 after a failed construction, so freeColumns has to accept
// that.
Bitmap::~Bitmap() { freeColumns(pixels, width); }

// ----------------------------------------------------------------- access

int Bitmap::pixelAt(long x, long y) const
{
    // An empty plane has no nearest sample, and its upper limit of -1 would be below the lower
    // one, which std::clamp does not allow. Elsewhere, positions outside give the nearest border
    // sample, unlike GetPixel, which gives 0.
    if (width <= 0 || height <= 0) return 0;
    x = std::clamp(x, 0L, width - 1);
    y = std::clamp(y, 0L, height - 1);
    return pixels[x][y];
}

// Moves each corner onto the plane by itself, and null pointers are skipped. Reversed corners are
// not swapped, so callers can still get left greater than right. On an empty plane the last index
// is -1 and the corners end as -1.
void Bitmap::FixFilterRectangle(long* left, long* top, long* right, long* bottom) const
{
    auto fix = [](long* v, long last) {
        if (v == nullptr) return;
        if (*v < 0) *v = 0;
        if (*v > last) *v = last;
    };
    fix(left, width - 1);
    fix(right, width - 1);
    fix(top, height - 1);
    fix(bottom, height - 1);
}

unsigned char Bitmap::GetPixel(long x, long y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[x][y];
}

// Returns 1 and changes nothing when the position is outside the plane.
int Bitmap::SetPixel(long x, long y, unsigned char value)
{
    if (x < 0 || y < 0 || x >= width || y >= height) return 1;
    pixels[x][y] = value;
    return 0;
}

// -------------------------------------------------------------- combining

int Bitmap::Average(const Bitmap* a, const Bitmap* b, const Bitmap* c, Bmp_Error_Code*)
{
    if (a == nullptr || b == nullptr || c == nullptr) return 1;
    // Only the top left area common to all four planes is written; samples beyond it keep their
    // values.
    const long w = std::min({ width, a->width, b->width, c->width });
    const long h = std::min({ height, a->height, b->height, c->height });
    for (long x = 0; x < w; ++x) {
        const unsigned char *pa = a->pixels[x], *pb = b->pixels[x], *pc = c->pixels[x];
        unsigned char* out = pixels[x];
        for (long y = 0; y < h; ++y)
            out[y] = bitmap_sample::mean(pa[y], pb[y], pc[y]);
    }
    return 0;
}

// Rescales each sample of this plane from its "before" and "after" values. The current sample is
// an input as well, so the plane must hold its picture before the call.
int Bitmap::SetIntensity(const Bitmap* before, const Bitmap* after, Bmp_Error_Code*)
{
    if (before == nullptr || after == nullptr) return 1;
    const long w = std::min({ width, before->width, after->width });
    const long h = std::min({ height, before->height, after->height });
    for (long x = 0; x < w; ++x) {
        const unsigned char *pb = before->pixels[x], *pa = after->pixels[x];
        unsigned char* out = pixels[x];
        for (long y = 0; y < h; ++y)
            out[y] = bitmap_sample::rescale(out[y], pb[y], pa[y]);
    }
    return 0;
}

// Adds to each sample its own value times after / before times strength. With a sample of 100,
// before 50, after 100 and strength 0.5, the ratio is 2, the addition 100 and the result 200. A
// strength of 0 changes nothing.
int Bitmap::Intensify(const Bitmap* before, const Bitmap* after, float strength,
                      Bmp_Error_Code*)
{
    if (before == nullptr || after == nullptr) return 1;
    const long w = std::min({ width, before->width, after->width });
    const long h = std::min({ height, before->height, after->height });
    for (long x = 0; x < w; ++x) {
        const unsigned char *pb = before->pixels[x], *pa = after->pixels[x];
        unsigned char* out = pixels[x];
        for (long y = 0; y < h; ++y) {
            if (pb[y] == 0) continue; // no ratio: the sample is kept
            const float ratio = float(pa[y]) / float(pb[y]);
            const float k = ratio * strength;
            float delta = float(out[y]) * k;
            // Beyond +-512 the result is clamped anyway; keeps the
            // conversion defined for any strength (NaN adds nothing).
            if (delta > 512.0f)
                delta = 512.0f;
            else if (delta < -512.0f)
                delta = -512.0f;
            else if (delta != delta)
                delta = 0.0f;
            const int v = out[y] + static_cast<int>(delta);
            // After the limits above, v lies between -512 and 767, so it has to be held to 0..255
            // before it is narrowed to a byte.
            out[y] = static_cast<unsigned char>(v <= 0 ? 0 : (v >= 256 ? 255 : v));
        }
    }
    return 0;
}

// Pastes the source with its top left corner at x, y and drops what falls outside. A paste that
// misses the plane entirely still counts as success.
int Bitmap::Copy(long x, long y, const Bitmap* source, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (source == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    *err = Bmp_Success;
    // Leaving here for a huge x or y also keeps the sums below from overflowing.
    if (x >= width || y >= height) return 0;
    // The ranges leave out their end. Pasting 4 columns at x = -1 into a plane 10 wide gives i
    // from 0 to 2, filled from source columns 1 to 3.
    const long i0 = std::max(x, 0L), i1 = std::min(x + source->width, width);
    const long j0 = std::max(y, 0L), j1 = std::min(y + source->height, height);
    if (i0 >= i1 || j0 >= j1) return 0;
    for (long i = i0; i < i1; ++i)
        std::memcpy(pixels[i] + j0, source->pixels[i - x] + (j0 - y),
                    static_cast<size_t>(j1 - j0));
    return 0;
}

// ------------------------------------------------------------- statistics

namespace {
// Visits the samples as one run through memory, column after column, which relies on the columns
// being adjacent. An empty plane gets no visit, so the callers' starting values become their
// results.
template <typename Visit>
void forEachSample(unsigned char* const* columns, long width, long height, Visit visit)
{
    if (width <= 0 || height <= 0) return;
    const unsigned char* p = columns[0];
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i)
        visit(p[i]);
}
} // namespace

// Either pointer may be null if that value is not wanted. An empty plane gives minimum 255 and
// maximum 0, so a minimum above the maximum means there were no samples.
int Bitmap::GetMinMaxPixels(unsigned char* minimum, unsigned char* maximum) const
{
    unsigned char lo = 255, hi = 0;
    forEachSample(pixels, width, height, [&](unsigned char s) {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    });
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
    return 0;
}

// The lower bound limits only the minimum and the upper bound only the maximum. For samples 5, 50
// and 200 with bounds 10 and 100, both results are 50. If no sample passes a bound, that result
// stays at 255 or 0.
int Bitmap::GetBoundedMinMaxPixels(unsigned char* minimum, unsigned char lower,
                                   unsigned char* maximum, unsigned char upper) const
{
    unsigned char lo = 255, hi = 0;
    forEachSample(pixels, width, height, [&](unsigned char s) {
        if (s >= lower && s < lo) lo = s;
        if (s <= upper && s > hi) hi = s;
    });
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
    return 0;
}

// The caller provides room for 256 counts, which are cleared first, so results do not add up over
// several calls. A null pointer is ignored and still returns 0.
int Bitmap::GenerateHistogram(long* histogram) const
{
    if (histogram == nullptr) return 0;
    for (int i = 0; i < 256; ++i)
        histogram[i] = 0;
    forEachSample(pixels, width, height, [&](unsigned char s) { ++histogram[s]; });
    return 0;
}

int Bitmap::GetMaxPixel(unsigned char* maximum) const
{
    return GetMinMaxPixels(nullptr, maximum);
}

int Bitmap::GetMinPixel(unsigned char* minimum) const
{
    return GetMinMaxPixels(minimum, nullptr);
}
