#include "imaging/PictureCheck.h"

#include "imaging/Image.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// Larger than any camera picture the viewer would decode anyway.
constexpr long kLargestChecked = 64L << 20;

struct ErrorTrap {
    jpeg_error_mgr manager; // first, so the library's pointer is ours too
    std::jmp_buf jump;
};

[[noreturn]] void leaveToCheck(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

void quiet(j_common_ptr) { }

struct HeaderReader {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    bool created = false;
    ~HeaderReader()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Where the first scan's data starts, as the library reads the header; 0
// when the header cannot be read (no frame, no scan, a broken table); the
// data's size when it ended inside the scan header.
std::size_t firstScanOffset(const unsigned char* data, std::size_t size, Bmp_Error_Code* err, bool* multipleScans)
{
    *err = Bmp_File_Error;
    auto reader = std::make_unique<HeaderReader>();
    jpeg_decompress_struct* info = &reader->info;
    info->err = jpeg_std_error(&reader->trap.manager);
    reader->trap.manager.error_exit = leaveToCheck;
    reader->trap.manager.output_message = quiet;
    if (setjmp(reader->trap.jump))
        return 0;
    jpeg_create_decompress(info);
    reader->created = true;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return 0;
    // The library read up to the end of the scan header and no further,
    // unless the data ended first (it then made up an end of its own).
    auto next = reinterpret_cast<std::uintptr_t>(info->src->next_input_byte);
    auto start = reinterpret_cast<std::uintptr_t>(data);
    std::size_t offset = size; // read into the end the library made up
    if (next >= start && next - start <= size && info->src->bytes_in_buffer == size - (next - start))
        offset = static_cast<std::size_t>(next - start);
    // Refused by the loader too: nothing to show.
    if (info->image_width > static_cast<JDIMENSION>(Image::Max_Load_Side)
        || info->image_height > static_cast<JDIMENSION>(Image::Max_Load_Side)
        || static_cast<long long>(info->image_width) * info->image_height > Image::Max_Load_Pixels) {
        *err = Bmp_Out_Of_Memory; // as the loader says it
        return 0;
    }
    // Setting up the decode checks the scan against the tables (a progressive
    // picture's scans are all read here: no pixel is made).
    // The loader's own colour space: one it cannot convert fails here too.
    info->out_color_space = JCS_EXT_RGBX;
    if (!jpeg_start_decompress(info))
        return 0;
    *multipleScans = jpeg_has_multiple_scans(info);
    return offset;
}

// As the loader decodes (the same library, colour space and scan limit),
// without keeping a pixel: true when it would give a picture. For pictures
// of several scans, whose data the header alone does not vouch for.
constexpr int kMaxScans = 500; // as the loader allows

void limitScans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        leaveToCheck(info);
}

struct Decoder {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    jpeg_progress_mgr progress;
    bool created = false;
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

bool decodesWhole(const unsigned char* data, std::size_t size)
{
    auto decoder = std::make_unique<Decoder>();
    jpeg_decompress_struct* info = &decoder->info;
    info->err = jpeg_std_error(&decoder->trap.manager);
    decoder->trap.manager.error_exit = leaveToCheck;
    decoder->trap.manager.output_message = quiet;
    if (setjmp(decoder->trap.jump))
        return false;
    jpeg_create_decompress(info);
    decoder->created = true;
    decoder->progress.progress_monitor = limitScans;
    info->progress = &decoder->progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    info->out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(info);
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                info->output_width * 4, 1);
    while (info->output_scanline < info->output_height)
        jpeg_read_scanlines(info, row, 1);
    jpeg_finish_decompress(info);
    return true;
}

// From the first scan on: entropy-coded data (a 0xFF in it is followed by
// 0x00 or a restart marker), further tables and scans (progressive), up to
// the end-of-image marker. Whether what is there decodes at all the library
// has already said (a progressive picture's later scans are read when its
// decode is set up).
// How a picture's data ends, from its first scan on. The entropy-coded
// data (where a 0xFF is followed by 0x00 or a restart marker) of a single
// scan runs to the end-of-image marker (whole) or to the end of the bytes
// (incomplete: the decoder fills the rest). Anything else after it (tables,
// a second frame, unknown markers, garbage) only a decode can judge, as can
// the scans of a progressive picture.
enum class Ending { Whole,
                    Incomplete,
                    AskTheDecoder };

Ending jpegEnding(const unsigned char* data, std::size_t size, std::size_t at, bool multipleScans)
{
    if (multipleScans)
        return Ending::AskTheDecoder;
    while (at + 1 < size) {
        const void* hit = std::memchr(data + at, 0xFF, size - at - 1);
        if (!hit)
            return Ending::Incomplete;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
        unsigned char marker = data[at + 1];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // a stuffed byte, a restart
            continue;
        }
        if (marker == 0xFF) {
            at += 1; // fill
            continue;
        }
        return marker == 0xD9 ? Ending::Whole : Ending::AskTheDecoder;
    }
    return Ending::Incomplete;
}

// needsDecode (may be null): set when only a decode can tell, which the
// caller then makes; without it the check decodes in memory itself.
PictureCheck checkJpeg(const unsigned char* data, std::size_t size, bool* needsDecode = nullptr)
{
    PictureCheck check;
    bool multipleScans = false;
    std::size_t scan = firstScanOffset(data, size, &check.error, &multipleScans);
    if (scan == 0)
        return check;
    check.error = Bmp_Success;
    Ending ending = jpegEnding(data, size, scan, multipleScans);
    check.state = ending == Ending::Incomplete ? PictureState::Incomplete : PictureState::Whole;
    if (ending == Ending::AskTheDecoder) {
        // Whole when its end-of-image marker is there at all (entropy-coded
        // data never holds one).
        bool end = false;
        for (std::size_t i = scan; i + 1 < size && !end; ++i)
            end = data[i] == 0xFF && data[i + 1] == 0xD9;
        check.state = end ? PictureState::Whole : PictureState::Incomplete;
        if (needsDecode)
            *needsDecode = true;
        else if (!decodesWhole(data, size)) {
            check.state = PictureState::Unreadable;
            check.error = Bmp_File_Error;
        }
    }
    return check;
}

} // namespace

PictureCheck checkPictureBytes(const unsigned char* data, std::size_t size)
{
    PictureCheck check;
    if (!data || size < 4) {
        check.error = Bmp_File_Error;
        return check;
    }
    if (data[0] == 0xFF && data[1] == 0xD8)
        return checkJpeg(data, size);
    check.error = std::memcmp(data, "GIF", 3) == 0 ? Bmp_Gif_Error : Bmp_Unknown_Format;
    return check;
}

PictureCheck checkPictureFile(const char* path)
{
    PictureCheck check;
    std::unique_ptr<FILE, int (*)(FILE*)> file(path ? std::fopen(path, "rb") : nullptr, std::fclose);
    if (!file)
        return check;
    unsigned char head[4];
    if (std::fread(head, 1, 4, file.get()) != 4)
        return check;
    if (std::memcmp(head, "GIF", 3) == 0) {
        // A GIF's decoder gives all of it or nothing: whatever it reads is
        // whole.
        file.reset();
        Bmp_Error_Code err = Bmp_Success;
        Image picture(path, &err);
        check.error = err;
        check.state = err == Bmp_Success ? PictureState::Whole : PictureState::Unreadable;
        return check;
    }
    if (!(head[0] == 0xFF && head[1] == 0xD8)) {
        check.error = Bmp_Unknown_Format;
        return check;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return check;
    long size = std::ftell(file.get());
    if (size < 4 || size > kLargestChecked || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return check;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return check;
    bool needsDecode = false;
    check = checkJpeg(bytes.data(), bytes.size(), &needsDecode);
    if (needsDecode && check.state != PictureState::Unreadable) {
        // Progressive, or something after the picture data: the loader
        // itself is the judge. Such answers are few.
        bytes.clear();
        bytes.shrink_to_fit();
        Bmp_Error_Code err = Bmp_Success;
        Image picture(path, &err);
        if (err != Bmp_Success) {
            check.state = PictureState::Unreadable;
            check.error = err;
        }
    }
    return check;
}
