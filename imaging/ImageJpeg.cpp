// JPEG reading and writing through libjpeg.
//
// libjpeg's standard error exit ends the process; one broken download must
// not end the viewer, so both directions install an error manager that jumps
// back here and turns the failure into code 3. Warnings (a stream that ends
// early, say) go to the log.
//
// setjmp rules kept here: the functions that call setjmp own no objects with
// destructors after that point, and everything the library allocates comes
// from its own pools, which jpeg_destroy_* releases.
#include "imaging/Image.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "imaging/simd/Kernels.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// Rows moved between the library and the column-major planes at a time.
// Pixels travel as 4 bytes (red, green, blue, pad) so that a block of 16 rows
// by 4 pixels is one 16 x 16 byte transpose (simd::Kernels::scatterPixels);
// libjpeg-turbo converts colour for the padded layout with the very same
// arithmetic as for plain RGB.
constexpr int kRowsPerBatch = 64; // a cache line of every column
constexpr int kPixelBytes = 4;
constexpr size_t kFileBuffer = size_t(64) << 10; // below malloc's mapping threshold

// Row buffers of `count` rows from the library's image pool. Consecutive rows
// start an odd number of cache lines apart, so that a block read down the
// rows never piles onto a few cache sets (a plain 1280 x 4-byte stride maps
// 64 rows onto 4 sets).
JSAMPARRAY allocateRows(j_common_ptr info, JDIMENSION rowBytes, int count)
{
    size_t stride = (static_cast<size_t>(rowBytes) + 63) / 64 * 64;
    if ((stride / 64) % 2 == 0)
        stride += 64;
    auto block = static_cast<JSAMPLE*>(
        (*info->mem->alloc_large)(info, JPOOL_IMAGE, stride * count + 64));
    auto rows = static_cast<JSAMPARRAY>(
        (*info->mem->alloc_small)(info, JPOOL_IMAGE, sizeof(JSAMPROW) * count));
    // Align the first row to a cache line.
    JSAMPLE* first = block + ((64 - reinterpret_cast<uintptr_t>(block) % 64) % 64);
    for (int i = 0; i < count; ++i)
        rows[i] = first + stride * i;
    return rows;
}

struct ErrorTrap {
    jpeg_error_mgr manager; // first, so the library's pointer is ours too
    std::jmp_buf jump;
};

[[noreturn]] void leaveToLoader(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// The library's warnings (a stream that ends early, a corrupt marker) go to
// the log when it is on, never to standard error, which is the program's own.
void messageToLog(j_common_ptr info)
{
    if (!Log::bEnabled)
        return;
    char text[JMSG_LENGTH_MAX + 16];
    std::memcpy(text, "libjpeg: ", 9);
    (*info->err->format_message)(info, text + 9);
    Log::write(text);
}

// Drops what a failed save left behind, but only an ordinary file: the name
// may be a device or anything else the caller chose.
void removePartial(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path);
}

// A progressive stream may repeat scans without end, each one a full pass
// over the picture; encoders write a few dozen at most.
constexpr int kMaxScans = 500;

void limitScans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        leaveToLoader(info);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The library reads and writes 4 KiB at a time, and stdio passes requests of
// its own buffer size straight to the system: a larger buffer saves a system
// call per 4 KiB. Declare it before the file, so that it outlives it.
struct FileBuffer {
    void attach(FILE* f)
    {
        bytes.reset(new (std::nothrow) char[kFileBuffer]);
        if (bytes)
            std::setvbuf(f, bytes.get(), _IOFBF, kFileBuffer);
    }
    std::unique_ptr<char[]> bytes;
};

// Owns a decompressor; destroying it releases every library allocation.
struct Decompressor {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    jpeg_progress_mgr progress;
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct Compressor {
    jpeg_compress_struct info;
    ErrorTrap trap;
    bool created = false;
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

} // namespace

int Image::ReadJpegImage(const char* path, Bmp_Error_Code* err)
{
    *err = Bmp_Success;
    format = Image_Format_JPEG;
    releasePlanes();
    std::free(name);
    name = strdup(path);
    if (name == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return 1;
    }
    FileBuffer buffer; // outlives the file
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        *err = Bmp_File_Error;
        return 1;
    }
    buffer.attach(file.get());

    auto decoder = std::make_unique<Decompressor>();
    jpeg_decompress_struct* info = &decoder->info;
    info->err = jpeg_std_error(&decoder->trap.manager);
    decoder->trap.manager.error_exit = leaveToLoader;
    decoder->trap.manager.output_message = messageToLog;
    if (setjmp(decoder->trap.jump)) {
        // A fatal library error: whatever was decoded is dropped.
        releasePlanes();
        width = height = 0;
        *err = Bmp_File_Error;
        return 1;
    }
    jpeg_create_decompress(info);
    decoder->created = true;
    decoder->progress.progress_monitor = limitScans;
    info->progress = &decoder->progress;
    jpeg_stdio_src(info, file.get());
    jpeg_read_header(info, TRUE);

    // Refuse a claimed size before any pixel memory is taken.
    if (!admitDecode(static_cast<long>(info->image_width), static_cast<long>(info->image_height), err))
        return 1;
    // Red, green, blue as JCS_RGB gives them, plus a pad byte.
    info->out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(info);

    width = info->output_width;
    height = info->output_height;
    colorType = Image_Color_TrueColor;
    JSAMPARRAY rows = allocateRows(reinterpret_cast<j_common_ptr>(info),
                                   info->output_width * kPixelBytes, kRowsPerBatch);
    for (int i = 0; i < 3; ++i) {
        // Every row is decoded into them (a stream that ends early is
        // filled by the library), or they are dropped.
        planes[i] = new (std::nothrow) Bitmap(width, height, Bitmap::Unset {}, err);
        if (planes[i] == nullptr)
            *err = Bmp_Out_Of_Memory;
        if (*err != Bmp_Success)
            return 1; // the decoder's destructor releases the library state
    }

    while (info->output_scanline < info->output_height) {
        // A shutdown does not wait for the rest of a large picture.
        if (decode_budget::cancelled()) {
            releasePlanes();
            width = height = 0;
            *err = Bmp_File_Error;
            return 1;
        }
        const long top = info->output_scanline;
        JDIMENSION want = info->output_height - info->output_scanline;
        if (want > kRowsPerBatch)
            want = kRowsPerBatch;
        JDIMENSION got = 0;
        while (got < want)
            got += jpeg_read_scanlines(info, rows + got, want - got);
        simd::kernels().scatterPixels(rows, got, top, width, { planes[0]->Columns(), planes[1]->Columns(), planes[2]->Columns() });
    }
    jpeg_finish_decompress(info);
    return 0;
}

int Image::SaveJpeg(Bmp_Error_Code* err)
{
    auto encoder = std::make_unique<Compressor>();
    jpeg_compress_struct* info = &encoder->info;
    info->err = jpeg_std_error(&encoder->trap.manager);
    encoder->trap.manager.error_exit = leaveToLoader;
    encoder->trap.manager.output_message = messageToLog;

    // A regular file (or a new one) is replaced whole: the picture is written
    // under a temporary name beside it and renamed over it when complete, so
    // a reader, a full disk or a power cut never meets a half-written file
    // and a failed save keeps the earlier picture. Anything else (a device, a
    // FIFO) cannot be renamed over and is written in place.
    FileBuffer buffer; // outlives the file
    FilePtr file;
    std::unique_ptr<atomicfile::Replacement> replacement;
    if (name != nullptr) {
        struct stat st;
        const bool exists = stat(name, &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            file.reset(std::fopen(name, "wb"));
        } else if (!exists || access(name, W_OK) == 0) {
            replacement = std::make_unique<atomicfile::Replacement>(name);
            int fd = replacement->open() ? dup(replacement->fd()) : -1;
            if (fd >= 0) {
                file.reset(fdopen(fd, "wb"));
                if (!file)
                    close(fd);
            }
        }
    }
    if (!file) {
        *err = Bmp_File_Error;
        return 1;
    }
    buffer.attach(file.get());
    if (setjmp(encoder->trap.jump)) {
        // Write failure or an image the library refuses: no half-written file.
        file.reset();
        if (!replacement)
            removePartial(name);
        *err = Bmp_File_Error;
        return 1;
    }
    jpeg_create_compress(info);
    encoder->created = true;
    jpeg_stdio_dest(info, file.get());

    const bool grey = colorType == Image_Color_Greyscale || planes[1] == nullptr || planes[2] == nullptr;
    if (planes[0] == nullptr)
        leaveToLoader(reinterpret_cast<j_common_ptr>(info));
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    // Colour goes in as red, green, blue plus a pad byte, which the library
    // converts exactly as plain JCS_RGB.
    info->input_components = grey ? 1 : kPixelBytes;
    info->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGBX;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, 100, TRUE);
    jpeg_start_compress(info, TRUE);

    JSAMPARRAY rows = allocateRows(reinterpret_cast<j_common_ptr>(info),
                                   info->image_width * info->input_components, kRowsPerBatch);
    while (info->next_scanline < info->image_height) {
        const long top = info->next_scanline;
        JDIMENSION count = info->image_height - info->next_scanline;
        if (count > kRowsPerBatch)
            count = kRowsPerBatch;
        if (grey) {
            for (long x = 0; x < width; ++x) {
                const unsigned char* column = planes[0]->GetColumn(x) + top;
                for (JDIMENSION row = 0; row < count; ++row)
                    rows[row][x] = column[row];
            }
        } else {
            simd::kernels().gatherPixels(rows, count, top, width, { planes[0]->Columns(), planes[1]->Columns(), planes[2]->Columns() });
        }
        JDIMENSION written = 0;
        while (written < count)
            written += jpeg_write_scanlines(info, rows + written, count - written);
    }
    jpeg_finish_compress(info);
    // A full disk can show only when the buffered rest is flushed.
    FILE* raw = file.release();
    const bool flushed = std::fclose(raw) == 0;
    if (replacement) {
        if (!flushed)
            replacement->failed();
        if (!replacement->commit(atomicfile::Durability::Cached)) {
            *err = Bmp_File_Error;
            return 1;
        }
    } else if (!flushed) {
        removePartial(name);
        *err = Bmp_File_Error;
        return 1;
    }
    return 0;
}
