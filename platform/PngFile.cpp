#include "platform/PngFile.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <png.h>

namespace png_file {

namespace {

    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using FilePtr = std::unique_ptr<std::FILE, FileClose>;

    // libpng reports through longjmp; the message is kept for the caller.
    void onError(png_structp png, png_const_charp message)
    {
        auto* error = static_cast<std::string*>(png_get_error_ptr(png));
        if (error) *error = message ? message : "PNG error";
        png_longjmp(png, 1);
    }

    void onWarning(png_structp, png_const_charp) { }

} // namespace

bool read(const char* path, unsigned long maxSide, std::vector<std::uint32_t>& pixels, unsigned long& width,
          unsigned long& height, std::string& error)
{
    pixels.clear();
    width = height = 0;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature || png_sig_cmp(signature, 0, sizeof signature)) {
        error = "not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Everything setjmp must see again after a longjmp lives outside this
    // frame's registers: pixels is the caller's, rows is freed below.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        pixels.clear();
        return false;
    }
    png_init_io(png, file.get());
    png_set_sig_bytes(png, sizeof signature);
    png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    // Palette, grey below 8 bits and tRNS to 8-bit RGB(A), as stored: no
    // gamma correction, as the pictures were drawn for this screen.
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png); // B G R A in memory: ARGB words on a little-endian machine
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4) png_error(png, "unexpected row layout");
    pixels.resize(std::size_t(w) * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * w);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
        for (auto& p : pixels)
            p = __builtin_bswap32(p);
    }
    width = w;
    height = h;
    return true;
}

bool write(const char* path, const std::uint32_t* argb, int width, int height, int pitch, std::string& error)
{
    if (!argb || width <= 0 || height <= 0 || pitch < width * 4) {
        error = "no picture to write";
        return false;
    }
    FilePtr file(std::fopen(path, "wb"));
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    std::vector<unsigned char> row(std::size_t(width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(argb) + std::size_t(y) * pitch);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
            row[std::size_t(x) * 4 + 0] = static_cast<unsigned char>(p >> 16);
            row[std::size_t(x) * 4 + 1] = static_cast<unsigned char>(p >> 8);
            row[std::size_t(x) * 4 + 2] = static_cast<unsigned char>(p);
            row[std::size_t(x) * 4 + 3] = static_cast<unsigned char>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        error = "cannot write the file";
        return false;
    }
    return true;
}

} // namespace png_file
