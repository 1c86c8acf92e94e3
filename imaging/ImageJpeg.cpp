// JPEG reading and writing through libjpeg.
//
// libjpeg's standard error exit ends the process; one broken download must
// not end the viewer, so both directions install an error manager that jumps
// back here and turns the failure into code 3. Warnings (a stream that ends
// early, say) still only print the library's message.
//
// setjmp rules kept here: the functions that call setjmp own no objects with
// destructors after that point, and everything the library allocates comes
// from its own pools, which jpeg_destroy_* releases.
#include "imaging/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include <jpeglib.h>

namespace {

// Rows moved between the library and the column-major planes at a time: long
// enough that each column receives whole cache lines, short enough that the
// row buffer stays in cache.
constexpr int kRowsPerBatch = 32;

struct ErrorTrap {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
};

[[noreturn]] void leaveToLoader(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Drops what a failed save left behind, but only an ordinary file: the name
// may be a device or anything else the caller chose.
void removePartial(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Owns a decompressor; destroying it releases every library allocation.
struct Decompressor {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    bool created = false;
    ~Decompressor() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct Compressor {
    jpeg_compress_struct info;
    ErrorTrap trap;
    bool created = false;
    ~Compressor() {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

}  // namespace

int Image::ReadJpegImage(const char* path, Bmp_Error_Code* err) {
    *err = Bmp_Success;
    format = Image_Format_JPEG;
    releasePlanes();
    std::free(name);
    name = strdup(path);
    if (name == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        *err = Bmp_File_Error;
        return 1;
    }

    auto decoder = std::make_unique<Decompressor>();
    jpeg_decompress_struct* info = &decoder->info;
    info->err = jpeg_std_error(&decoder->trap.manager);
    decoder->trap.manager.error_exit = leaveToLoader;
    if (setjmp(decoder->trap.jump)) {
        // A fatal library error: whatever was decoded is dropped.
        releasePlanes();
        width = height = 0;
        *err = Bmp_File_Error;
        return 1;
    }
    jpeg_create_decompress(info);
    decoder->created = true;
    jpeg_stdio_src(info, file.get());
    jpeg_read_header(info, TRUE);

    // Refuse a claimed size before any pixel memory is taken.
    if (static_cast<unsigned long long>(info->image_width) * info->image_height >
        static_cast<unsigned long long>(Max_Load_Pixels)) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);

    width = info->output_width;
    height = info->output_height;
    colorType = Image_Color_TrueColor;
    const JDIMENSION stride = info->output_width * info->output_components;
    JSAMPARRAY rows = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info),
                                                 JPOOL_IMAGE, stride, kRowsPerBatch);
    for (int i = 0; i < 3; ++i) {
        planes[i] = new (std::nothrow) Bitmap(width, height, err);
        if (planes[i] == nullptr)
            *err = Bmp_Out_Of_Memory;
        if (*err != Bmp_Success)
            return 1;  // the decoder's destructor releases the library state
    }

    Bitmap* red = planes[0];
    Bitmap* blue = planes[1];
    Bitmap* green = planes[2];
    while (info->output_scanline < info->output_height) {
        const long top = info->output_scanline;
        JDIMENSION want = info->output_height - info->output_scanline;
        if (want > kRowsPerBatch)
            want = kRowsPerBatch;
        JDIMENSION got = 0;
        while (got < want)
            got += jpeg_read_scanlines(info, rows + got, want - got);
        // Scatter the batch into the columns: plane 0 red, 1 blue, 2 green.
        for (long x = 0; x < width; ++x) {
            unsigned char* r = red->GetColumn(x) + top;
            unsigned char* b = blue->GetColumn(x) + top;
            unsigned char* g = green->GetColumn(x) + top;
            const long offset = 3 * x;
            for (JDIMENSION row = 0; row < got; ++row) {
                const JSAMPLE* pixel = rows[row] + offset;
                r[row] = pixel[0];
                g[row] = pixel[1];
                b[row] = pixel[2];
            }
        }
    }
    jpeg_finish_decompress(info);
    return 0;
}

int Image::SaveJpeg(Bmp_Error_Code* err) {
    auto encoder = std::make_unique<Compressor>();
    jpeg_compress_struct* info = &encoder->info;
    info->err = jpeg_std_error(&encoder->trap.manager);
    encoder->trap.manager.error_exit = leaveToLoader;

    FilePtr file;
    if (name != nullptr)
        file.reset(std::fopen(name, "wb"));
    if (!file) {
        *err = Bmp_File_Error;
        return 1;
    }
    if (setjmp(encoder->trap.jump)) {
        // Write failure or an image the library refuses: no half-written file.
        file.reset();
        removePartial(name);
        *err = Bmp_File_Error;
        return 1;
    }
    jpeg_create_compress(info);
    encoder->created = true;
    jpeg_stdio_dest(info, file.get());

    const bool grey = colorType == Image_Color_Greyscale || planes[1] == nullptr ||
                      planes[2] == nullptr;
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = grey ? 1 : 3;
    info->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, 100, TRUE);
    jpeg_start_compress(info, TRUE);

    const JDIMENSION stride = info->image_width * info->input_components;
    JSAMPARRAY rows = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info),
                                                 JPOOL_IMAGE, stride, kRowsPerBatch);
    Bitmap* red = planes[0];
    Bitmap* blue = planes[1];
    Bitmap* green = planes[2];
    if (red == nullptr)
        leaveToLoader(reinterpret_cast<j_common_ptr>(info));
    while (info->next_scanline < info->image_height) {
        const long top = info->next_scanline;
        JDIMENSION count = info->image_height - info->next_scanline;
        if (count > kRowsPerBatch)
            count = kRowsPerBatch;
        // Gather the batch from the columns in red, green, blue order.
        for (long x = 0; x < width; ++x) {
            const unsigned char* r = red->GetColumn(x) + top;
            if (grey) {
                for (JDIMENSION row = 0; row < count; ++row)
                    rows[row][x] = r[row];
                continue;
            }
            const unsigned char* b = blue->GetColumn(x) + top;
            const unsigned char* g = green->GetColumn(x) + top;
            const long offset = 3 * x;
            for (JDIMENSION row = 0; row < count; ++row) {
                JSAMPLE* pixel = rows[row] + offset;
                pixel[0] = r[row];
                pixel[1] = g[row];
                pixel[2] = b[row];
            }
        }
        JDIMENSION written = 0;
        while (written < count)
            written += jpeg_write_scanlines(info, rows + written, count - written);
    }
    jpeg_finish_compress(info);
    // A full disk can show only when the buffered rest is flushed.
    FILE* raw = file.release();
    if (std::fclose(raw) != 0) {
        removePartial(name);
        *err = Bmp_File_Error;
        return 1;
    }
    return 0;
}
