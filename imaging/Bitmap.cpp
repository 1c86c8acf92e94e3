// Storage, construction, access, the per-sample combining operations and the
// statistics of the grey plane. The filters are in BitmapFilters.cpp and
// BitmapTables.cpp.
#include "imaging/Bitmap.h"

#include "imaging/BitmapSample.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The sample loops are written for the vectoriser, which this build's -O2
// leaves off; the results do not depend on it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace {

// Widths and heights are signed 32-bit quantities in this system, and one
// plane never takes more than 2 GiB: anything larger is reported as out of
// memory before any allocation is tried.
constexpr long kMaxSide = 0x7FFFFFFFL;
constexpr long long kMaxSamples = 1LL << 31;

bool sizeFits(long width, long height)
{
    return width <= kMaxSide && height <= kMaxSide && static_cast<long long>(width) * height <= kMaxSamples;
}

// Plane blocks of at least kMappedBlock get their own mapping, and freed ones
// are kept (kKeptBlocks, kKeptBytes at most) for the next planes: the viewer
// makes planes of the same few sizes picture after picture, and a fresh page
// costs a page fault and the kernel's clearing. Blocks of at least kHugeBlock
// are also aligned to and advised for transparent huge pages (one fault per
// 2 MiB instead of 512); smaller ones would waste too much of a huge page.
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedBlock = size_t(768) << 10; // a 1280 x 720 plane is 900 KiB
constexpr size_t kHugeBlock = kHugePage / 4 * 3;
constexpr int kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t(12) << 20;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kMapping = true;

// A new mapping of at least bytes, zero-filled by the kernel; null when the
// system refuses it. *length receives its size.
unsigned char* mapBlock(size_t bytes, size_t* length)
{
    const bool huge = bytes >= kHugeBlock;
    const size_t unit = huge ? kHugePage : kPage;
    const size_t rounded = (bytes + unit - 1) / unit * unit;
    const size_t slack = huge ? kHugePage : 0; // room to align the start
    void* raw = mmap(nullptr, rounded + slack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    if (huge) {
        const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) munmap(raw, aligned - start);
        const uintptr_t end = start + rounded + slack;
        if (end > aligned + rounded)
            munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
        start = aligned;
        madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE); // advice only
    }
    *length = rounded;
    return reinterpret_cast<unsigned char*>(start);
}

void unmapBlock(unsigned char* base, size_t length) { munmap(base, length); }
#else
constexpr bool kMapping = true;
unsigned char* mapBlock(size_t, size_t*) { return nullptr; }
void unmapBlock(unsigned char*, size_t) { }
#endif

// Freed mapped blocks waiting for reuse. Shared by all threads.
class KeptBlocks {
public:
    // The smallest kept block of at least bytes and at most twice that (a
    // small plane does not pin a large block), taken out; null when none.
    unsigned char* take(size_t bytes, size_t* length)
    {
        std::lock_guard<std::mutex> hold(lock);
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (kept[i].length >= bytes && kept[i].length / 2 <= bytes && (best < 0 || kept[i].length < kept[best].length))
                best = i;
        if (best < 0) return nullptr;
        unsigned char* base = kept[best].base;
        *length = kept[best].length;
        total -= kept[best].length;
        kept[best] = kept[--count];
        return base;
    }
    // Keeps the block when there is room; false leaves it to the caller.
    bool keep(unsigned char* base, size_t length)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (count == kKeptBlocks || total + length > kKeptBytes) return false;
        kept[count++] = { base, length };
        total += length;
        return true;
    }

private:
    struct Block {
        unsigned char* base;
        size_t length;
    };
    std::mutex lock;
    Block kept[kKeptBlocks];
    int count = 0;
    size_t total = 0;
};

// Never destroyed: planes may be released during static destruction.
KeptBlocks& keptBlocks()
{
    static KeptBlocks* blocks = new KeptBlocks;
    return *blocks;
}

// Planes made together (the three colour planes of a picture) would start at
// the same offset within a page, so that the same sample of each falls on the
// same cache set; mapped blocks start at one of a few staggered offsets.
constexpr size_t kStagger = 1024 + 64;
constexpr size_t kStaggers = 4;
std::atomic<unsigned> nextStagger { 0 };

// Column pointers over one block of width x height samples; null when out of
// memory. Zero-filled on request. The array has two more entries, after the
// columns: the end and the start of the block's mapping, both null for a
// malloc block.
unsigned char** allocateColumns(long width, long height, bool zeroFill)
{
    if (!sizeFits(width, height)) return nullptr;
    unsigned char** columns = new (std::nothrow) unsigned char*[width + 2];
    if (columns == nullptr) return nullptr;
    columns[width] = columns[width + 1] = nullptr;
    if (width == 0) return columns;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytes == 0) bytes = 1; // columns still need a distinct block to own
    unsigned char* base = nullptr;
    if (kMapping && bytes >= kMappedBlock) {
        const size_t need = bytes + kStagger * (kStaggers - 1);
        size_t mapped = 0;
        unsigned char* mapping = keptBlocks().take(need, &mapped);
        const bool kept = mapping != nullptr;
        if (!kept) mapping = mapBlock(need, &mapped);
        if (mapping != nullptr) {
            columns[width] = mapping + mapped;
            columns[width + 1] = mapping;
            base = mapping + kStagger * (nextStagger.fetch_add(1, std::memory_order_relaxed) % kStaggers);
            // A fresh mapping is zero already; a kept one holds old samples.
            if (zeroFill && kept) std::memset(base, 0, bytes);
        }
    }
    if (base == nullptr) {
        void* block = zeroFill ? std::calloc(bytes, 1) : std::malloc(bytes);
        if (block == nullptr) {
            delete[] columns;
            return nullptr;
        }
        base = static_cast<unsigned char*>(block);
    }
    for (long x = 0; x < width; ++x)
        columns[x] = base + static_cast<size_t>(x) * height;
    return columns;
}

// The block is owned through column 0, or through the mapping recorded after
// the columns.
void freeColumns(unsigned char** columns, long width)
{
    if (columns == nullptr) return;
    if (width > 0) {
        if (columns[width] != nullptr) {
            unsigned char* mapping = columns[width + 1];
            const size_t length = static_cast<size_t>(columns[width] - mapping);
            if (!keptBlocks().keep(mapping, length)) unmapBlock(mapping, length);
        } else {
            std::free(columns[0]);
        }
    }
    delete[] columns;
}

Bmp_Error_Code* orDummy(Bmp_Error_Code* err, Bmp_Error_Code& dummy)
{
    return err != nullptr ? err : &dummy;
}

// The row gather of the resample, dst[y] = src[rows[y]], 16 rows at a time
// by one byte shuffle wherever those rows' sources lie within 16 bytes of the
// column (any enlargement, mild reductions). Needs SSSE3, checked at run time.
class RowShuffles {
public:
    // Plans the blocks for this row map; false when the shuffle is not there
    // or not worth it (then the plain loop runs).
    bool plan(const uint32_t* rows, long h, long sourceHeight)
    {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
        if (sourceHeight < 16 || h < 16 || !__builtin_cpu_supports("ssse3")) return false;
        blocks = h / 16;
        start.reset(new (std::nothrow) int32_t[static_cast<size_t>(blocks)]);
        index.reset(new (std::nothrow) uint8_t[static_cast<size_t>(blocks) * 16]);
        if (!start || !index) return false;
        for (long k = 0; k < blocks; ++k) {
            const uint32_t* r = rows + 16 * k;
            // The window must stay inside the column.
            const long first = std::min<long>(r[0], sourceHeight - 16);
            start[k] = -1;
            if (static_cast<long>(r[15]) - first >= 16) continue;
            start[k] = static_cast<int32_t>(first);
            for (int i = 0; i < 16; ++i)
                index[16 * k + i] = static_cast<uint8_t>(r[i] - first);
        }
        return true;
#else
        (void)rows;
        (void)h;
        (void)sourceHeight;
        return false;
#endif
    }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    __attribute__((target("ssse3"))) void gather(unsigned char* dst, const unsigned char* src,
                                                 const uint32_t* rows, long h) const
    {
        for (long k = 0; k < blocks; ++k) {
            unsigned char* out = dst + 16 * k;
            if (start[k] >= 0) {
                const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + start[k]));
                const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.get() + 16 * k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(window, order));
            } else {
                for (int i = 0; i < 16; ++i)
                    out[i] = src[rows[16 * k + i]];
            }
        }
        for (long y = 16 * blocks; y < h; ++y)
            dst[y] = src[rows[y]];
    }
#else
    void gather(unsigned char*, const unsigned char*, const uint32_t*, long) const
    {
    }
#endif

private:
    long blocks = 0;
    std::unique_ptr<int32_t[]> start; // window's first source row, -1: plain loop
    std::unique_ptr<uint8_t[]> index; // 16 offsets into the window per block
};

} // namespace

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
    if (err == nullptr) return 1;
    if (out == nullptr || w < 0 || h < 0) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    unsigned char** columns = allocateColumns(w, h, true);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    *out = columns;
    *err = Bmp_Success;
    return 0;
}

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

unsigned char** Bitmap::NewStorage() const { return allocateColumns(width, height, false); }

void Bitmap::FreeStorage(unsigned char** storage) const { freeColumns(storage, width); }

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
    if (AllocatePixelMemory(&pixels, w, h, err) != 0) return;
    width = w;
    height = h;
}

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
    pixels = allocateColumns(w, h, false);
    if (pixels == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    width = w;
    height = h;
    *err = Bmp_Success;
}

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
    unsigned char** columns = allocateColumns(w, h, false);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    pixels = columns;
    width = w;
    height = h;
    *err = Bmp_Success;
    if (w == 0 || h == 0) return;

    // sx = x * source width / width, sy likewise, truncated. The products are
    // formed in 64 bits: they can pass 2^31 for very wide planes.
    const long sw = source->width, sh = source->height;
    std::unique_ptr<uint32_t[]> rowOf(new (std::nothrow) uint32_t[static_cast<size_t>(h)]);
    if (!rowOf) {
        Install(nullptr);
        width = height = 0;
        *err = Bmp_Out_Of_Memory;
        return;
    }
    for (long y = 0; y < h; ++y)
        rowOf[y] = static_cast<uint32_t>(static_cast<long long>(y) * sh / h);
    const bool sameRows = (h == sh);
    RowShuffles shuffles;
    const bool shuffled = !sameRows && shuffles.plan(rowOf.get(), h, sh);
    long previous = -1;
    for (long x = 0; x < w; ++x) {
        long sx = static_cast<long>(static_cast<long long>(x) * sw / w);
        unsigned char* dst = pixels[x];
        if (sx == previous) {
            std::memcpy(dst, pixels[x - 1], static_cast<size_t>(h));
            continue;
        }
        previous = sx;
        const unsigned char* src = source->pixels[sx];
        if (sameRows) {
            std::memcpy(dst, src, static_cast<size_t>(h));
        } else if (shuffled) {
            shuffles.gather(dst, src, rowOf.get(), h);
        } else {
            const uint32_t* rows = rowOf.get();
            for (long y = 0; y < h; ++y)
                dst[y] = src[rows[y]];
        }
    }
}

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
    if (left > right || top > bottom) {
        // Nothing of the source inside: a valid empty plane, flagged.
        AllocatePixelMemory(&pixels, 0, 0, err);
        *err = Bmp_Invalid_Argument;
        return;
    }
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
    unsigned char** columns = allocateColumns(source->width, source->height, false);
    if (columns == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    pixels = columns;
    width = source->width;
    height = source->height;
    if (width > 0 && height > 0)
        std::memcpy(pixels[0], source->pixels[0], static_cast<size_t>(width) * height);
    *err = Bmp_Success;
}

Bitmap::~Bitmap() { freeColumns(pixels, width); }

// ----------------------------------------------------------------- access

int Bitmap::pixelAt(long x, long y) const
{
    if (width <= 0 || height <= 0) return 0;
    x = std::clamp(x, 0L, width - 1);
    y = std::clamp(y, 0L, height - 1);
    return pixels[x][y];
}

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
            out[y] = static_cast<unsigned char>(v <= 0 ? 0 : (v >= 256 ? 255 : v));
        }
    }
    return 0;
}

int Bitmap::Copy(long x, long y, const Bitmap* source, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (source == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    *err = Bmp_Success;
    if (x >= width || y >= height) return 0;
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
