// The whole-plane filters whose new sample depends on the old sample alone
// (each reduced to a 256-entry table), and the flips and the mosaic.
// Every one builds complete new storage before it drops the old.
#include "imaging/Bitmap.h"

#include <cstring>

namespace {

// Tables of the rules below: each entry is the rule applied to one value,
// so table lookup gives the same samples as the rule itself.
void identityTable(unsigned char* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
}

} // namespace

int Bitmap::ApplyLUT(const unsigned char* table, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (table == nullptr) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    *err = Bmp_Success;
    unsigned char** result = NewStorage();
    if (result == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (samples > 0) {
        const unsigned char* in = pixels[0];
        unsigned char* out = result[0];
        for (size_t i = 0; i < samples; ++i)
            out[i] = table[in[i]];
    }
    Install(result);
    return 0;
}

int Bitmap::Negative(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(255 - i);
    return ApplyLUT(table, err);
}

int Bitmap::Scale(float factor, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (static_cast<double>(factor) < 0.0) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    unsigned char table[256];
    for (int s = 0; s < 256; ++s) {
        const float v = float(s) * factor;
        // !(v > 0) also catches a NaN factor.
        table[s] = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : static_cast<unsigned char>(v));
    }
    return ApplyLUT(table, err);
}

int Bitmap::Scale(int offset, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    unsigned char table[256];
    for (int s = 0; s < 256; ++s) {
        const long long v = static_cast<long long>(s) + offset;
        table[s] = v <= 0 ? 0 : (v >= 256 ? 255 : static_cast<unsigned char>(v));
    }
    return ApplyLUT(table, err);
}

int Bitmap::LinearStretchHistogram(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    unsigned char minimum, maximum;
    GetMinMaxPixels(&minimum, &maximum);
    const float range = float(maximum) - float(minimum);
    unsigned char table[256];
    if (range == 0.0f || width <= 0 || height <= 0) {
        identityTable(table);
    } else {
        const float scale = 255.0f / range;
        // Only minimum..maximum are ever looked up; the rest stay 0 so that
        // no negative value is converted.
        std::memset(table, 0, sizeof table);
        for (int i = minimum; i <= maximum; ++i)
            table[i] = static_cast<unsigned char>(float(i - minimum) * scale);
    }
    return ApplyLUT(table, err);
}

int Bitmap::LinearStretchHistogram(int cut, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    const unsigned char lower = static_cast<unsigned char>(cut & 0xFF);
    const unsigned char upper = static_cast<unsigned char>((255 - static_cast<unsigned>(cut)) & 0xFF);
    unsigned char minimum, maximum;
    GetBoundedMinMaxPixels(&minimum, lower, &maximum, upper);
    // Negative when no sample qualified (255 and 0): the table is then black.
    const float range = float(maximum) - float(minimum);
    unsigned char table[256];
    if (range == 0.0f) {
        identityTable(table);
    } else {
        const float scale = 255.0f / range;
        for (int i = 0; i < 256; ++i) {
            float d = float(i - minimum);
            if (!(d < range)) d = range;
            // d <= range, so d * scale stays within 0..255 when positive.
            table[i] = d > 0.0f ? static_cast<unsigned char>(d * scale) : 0;
        }
    }
    return ApplyLUT(table, err);
}

int Bitmap::Equalize(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    long histogram[256];
    GenerateHistogram(histogram);
    const float total = float(width) * float(height);
    unsigned char table[256];
    float share = 0.0f;
    for (int i = 0; i < 256; ++i) {
        share = (i == 0) ? float(histogram[0]) / total : share + float(histogram[i]) / total;
        const double t = share * 255.0;
        // !(t > 0) also covers the 0 / 0 of an empty plane.
        table[i] = !(t > 0.0) ? 0 : (t >= 255.0 ? 255 : static_cast<unsigned char>(t));
    }
    return ApplyLUT(table, err);
}

int Bitmap::FlipHorizontal(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    unsigned char** result = NewStorage();
    if (result == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    for (long x = 0; x < width; ++x)
        std::memcpy(result[x], pixels[width - 1 - x], static_cast<size_t>(height));
    Install(result);
    return 0;
}

int Bitmap::FlipVertical(Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    *err = Bmp_Success;
    unsigned char** result = NewStorage();
    if (result == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    for (long x = 0; x < width; ++x) {
        const unsigned char* in = pixels[x];
        unsigned char* out = result[x];
        for (long y = 0; y < height; ++y)
            out[y] = in[height - 1 - y];
    }
    Install(result);
    return 0;
}

int Bitmap::Mosaic(unsigned char blockSize, Bmp_Error_Code* err)
{
    if (err == nullptr) return 1;
    if (blockSize == 0) {
        *err = Bmp_Invalid_Argument;
        return 1;
    }
    *err = Bmp_Success;
    unsigned char** result = NewStorage();
    if (result == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    const long n = blockSize;
    const unsigned area = static_cast<unsigned>(n * n);
    for (long bx = 0; bx < width; bx += n) {
        const long ex = bx + n < width ? bx + n : width;
        for (long by = 0; by < height; by += n) {
            const long ey = by + n < height ? by + n : height;
            // Always divided by the full block area: cut blocks come out darker.
            unsigned sum = 0;
            for (long x = bx; x < ex; ++x)
                for (long y = by; y < ey; ++y)
                    sum += pixels[x][y];
            const unsigned char value = static_cast<unsigned char>(sum / area);
            for (long x = bx; x < ex; ++x)
                std::memset(result[x] + by, value, static_cast<size_t>(ey - by));
        }
    }
    Install(result);
    return 0;
}
