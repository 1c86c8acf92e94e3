/*
 * Loads a whole JPEG file into memory and decodes rectangles of it to packed 4:2:2. Init keeps the
 * bytes and the size from the header; each GetBitmapData call decodes again from those bytes, one
 * scanline at a time, converting and packing the rows it wants. libjpeg errors come back by
 * longjmp to the setjmp in readHeader or decode, so the buffers with destructors belong to the
 * callers of those functions. A non-zero m_width marks the object as open.
 */
#include "platform/CascadeJpegFile.h"

#include "core/Limits.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

constexpr long kMaxFileBytes = 64l << 20;
constexpr unsigned long kMaxSide = kMaxPictureSide; // the loaders refuse larger pictures first

// libjpeg's default error handler exits the process; this one jumps back.
struct ErrorManager {
    // Must stay the first member: onError casts the jpeg_error_mgr pointer back to ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) { } // warnings (such as a short file) are not failures

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
};

// Must run before jpeg_create_decompress, which can already report an error through these
// handlers.
void prepare(Decoder& d)
{
    d.cinfo.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = onError;
    d.error.base.emit_message = onMessage;
}

// Needed because rounding can pass the range: pure blue gives Cb = ((32768 * 255 + 32768) >> 16) +
// 128 = 256, which would wrap to 0.
inline unsigned char clamp255(int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Full-range (JFIF) RGB to YCbCr, fixed point.
inline void toYCbCr(int r, int g, int b, int& y, int& cb, int& cr)
{
    // Weights are scaled by 65536 and 32768 rounds to nearest. The Y weights add up to 65536, so
    // white stays 255; those of Cb and Cr add up to 0, so any grey gives 128.
    y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
    cb = ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128;
    cr = ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128;
}

// One decoded scanline (in the output colour space) to Y, Cb, Cr per pixel.
void lineToYCbCr(const unsigned char* line, J_COLOR_SPACE space, unsigned long count, bool adobeInverted,
                 unsigned char* out)
{
    for (unsigned long i = 0; i < count; ++i, out += 3) {
        int y, cb, cr;
        switch (space) {
        case JCS_YCbCr:
            out[0] = line[i * 3];
            out[1] = line[i * 3 + 1];
            out[2] = line[i * 3 + 2];
            continue;
        case JCS_GRAYSCALE:
            out[0] = line[i];
            out[1] = out[2] = 128;
            continue;
        case JCS_CMYK: {
            int c = line[i * 4], m = line[i * 4 + 1], ye = line[i * 4 + 2], k = line[i * 4 + 3];
            // The products below expect 255 to mean no ink, as Adobe files store it; other files
            // are flipped first. Without the marker, C 0 and K 55 become 255 and 200, so red is
            // 255 * 200 / 255 = 200.
            if (!adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            toYCbCr(c * k / 255, m * k / 255, ye * k / 255, y, cb, cr);
            break;
        }
        default: // RGB
            toYCbCr(line[i * 3], line[i * 3 + 1], line[i * 3 + 2], y, cb, cr);
            break;
        }
        out[0] = clamp255(y);
        out[1] = clamp255(cb);
        out[2] = clamp255(cr);
    }
}

// Packs pixels as V Y0 U Y1 per pair, each pair's chroma averaged.
void packVYUY(const unsigned char* ycc, unsigned long count, unsigned char* out)
{
    // Writes exactly count x 2 bytes: width 5 gives two pairs (8 bytes) and a final V Y (2 bytes).
    // The + 1 rounds halves up, so Cr 100 and 103 become V 102.
    unsigned long x = 0;
    for (; x + 1 < count; x += 2, ycc += 6, out += 4) {
        out[0] = static_cast<unsigned char>((ycc[2] + ycc[5] + 1) / 2);
        out[1] = ycc[0];
        out[2] = static_cast<unsigned char>((ycc[1] + ycc[4] + 1) / 2);
        out[3] = ycc[3];
    }
    if (x < count) { // odd width: the last pixel keeps V and Y only
        out[0] = ycc[2];
        out[1] = ycc[0];
    }
}

// Header only. Plain data in this frame: longjmp skips no destructors.
bool readHeader(const std::vector<unsigned char>& data, unsigned long& w, unsigned long& h)
{
    Decoder d;
    prepare(d);
    // Set before the first libjpeg call; an error in any call below returns here with a non-zero
    // value, and the decoder is released on this path too.
    if (setjmp(d.error.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    w = d.cinfo.image_width;
    h = d.cinfo.image_height;
    jpeg_destroy_decompress(&d.cinfo);
    return true;
}

struct Target {
    unsigned char* buffer;
    unsigned long rowBytes;
    CascadeRect rect;
};

// Decodes into target; line and ycc are scratch rows the caller sized.
bool decode(const std::vector<unsigned char>& data, const Target& t, std::vector<unsigned char>& line,
            std::vector<unsigned char>& ycc)
{
    Decoder d;
    prepare(d);
    if (setjmp(d.error.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    // YCbCr data is passed through to save a conversion there and back. YCCK is asked for as CMYK
    // because libjpeg does not turn it into RGB; lineToYCbCr does the rest.
    switch (d.cinfo.jpeg_color_space) {
    case JCS_YCbCr:
        d.cinfo.out_color_space = JCS_YCbCr;
        break; // no colour conversion at all
    case JCS_GRAYSCALE:
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        d.cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(&d.cinfo);
    unsigned long width = d.cinfo.output_width;
    unsigned long components = static_cast<unsigned long>(d.cinfo.output_components);
    // Sized here because the component count is settled only now. The vector belongs to
    // GetBitmapData, so a later longjmp out of libjpeg does not skip its destructor.
    if (line.size() < width * components) line.resize(width * components);
    J_COLOR_SPACE space = d.cinfo.out_color_space;
    bool adobe = d.cinfo.saw_Adobe_marker;
    // Scanlines come strictly from the top, so rows above the rectangle are decoded and dropped.
    // With y 100 and h 50, rows 0 to 149 are read and 100 to 149 are written.
    unsigned long last = static_cast<unsigned long>(t.rect.y) + t.rect.h;
    while (d.cinfo.output_scanline < last) {
        // Taken before the read, which advances output_scanline.
        unsigned long row = d.cinfo.output_scanline;
        JSAMPROW rows[1] = { line.data() };
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) break;
        if (row < static_cast<unsigned long>(t.rect.y)) continue;
        // The left edge is skipped in the decoder's own format: x 10 with 3 components starts at
        // byte 30.
        const unsigned char* first = line.data() + static_cast<unsigned long>(t.rect.x) * components;
        unsigned char* out = t.buffer + (row - static_cast<unsigned long>(t.rect.y)) * t.rowBytes;
        if (space == JCS_YCbCr) {
            packVYUY(first, t.rect.w, out); // already Y Cb Cr per pixel
            continue;
        }
        lineToYCbCr(first, space, t.rect.w, adobe, ycc.data());
        packVYUY(ycc.data(), t.rect.w, out);
    }
    bool complete = d.cinfo.output_scanline >= last;
    // Decoding may stop above the bottom of the image, where jpeg_finish_decompress would raise an
    // error; abort is allowed at any row.
    jpeg_abort_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return complete;
}

} // namespace

bool CascadeJpegFile::Init(const char* path, unsigned long colorSpace)
{
    // Closing first means that each failure below leaves the object closed.
    Close();
    if (!path || colorSpace != kColorSpaceVYUY422) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<unsigned char> data;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    // Also turns away an empty file and a failed ftell (-1) before the size is used for the
    // allocation.
    ok = ok && size > 0 && size <= kMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(size));
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    unsigned long w = 0, h = 0;
    if (!ok || !readHeader(data, w, h) || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
    // The members are set only after the header has passed, so IsOpen never reports a half-loaded
    // picture.
    m_data = std::move(data);
    m_width = w;
    m_height = h;
    return true;
}

bool CascadeJpegFile::Close()
{
    bool wasOpen = IsOpen();
    m_data.clear();
    m_data.shrink_to_fit();
    m_width = m_height = 0;
    return wasOpen;
}

bool CascadeJpegFile::GetBitmapData(unsigned char* buffer, unsigned long size, const CascadeRect& rect,
                                    unsigned long rowBytes, unsigned long, unsigned long)
{
    if (!IsOpen() || !buffer || rect.IsEmpty() || rect.x < 0 || rect.y < 0) return false;
    if (static_cast<unsigned long>(rect.x) + rect.w > m_width || static_cast<unsigned long>(rect.y) + rect.h > m_height)
        return false;
    unsigned long packed = rect.w * 2;
    if (rowBytes == 0) rowBytes = packed;
    // The last row needs only its pixels, not the full stride: w 100, h 10 and rowBytes 256 need
    // 256 * 9 + 200 = 2504 bytes.
    if (rowBytes < packed || size < rowBytes * (rect.h - 1) + packed) return false;
    std::vector<unsigned char> line;
    std::vector<unsigned char> ycc(rect.w * 3);
    return decode(m_data, Target { buffer, rowBytes, rect }, line, ycc);
}
