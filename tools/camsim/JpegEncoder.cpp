/*
 * Compresses a canvas with libjpeg into memory and copies the result to the caller's string.
 * libjpeg reports fatal errors through a callback that must not return, so onError jumps back into
 * encodeJpeg, which cleans up and returns false. The output string is assigned only after
 * compression has finished, so a failure leaves it as it was.
 */
#include "tools/camsim/Encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace camsim {

namespace {

    struct ErrorManager {
        // Must stay the first member: onError casts the jpeg_error_mgr pointer back to the whole
        // struct.
        jpeg_error_mgr base;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    void onError(j_common_ptr info)
    {
        auto* manager = reinterpret_cast<ErrorManager*>(info->err);
        info->err->format_message(info, manager->message);
        std::longjmp(manager->jump, 1);
    }

    struct CompressGuard {
        jpeg_compress_struct* info;
        ~CompressGuard() { jpeg_destroy_compress(info); }
    };

} // namespace

bool encodeJpeg(const Canvas& canvas, int quality, std::string& out, std::string& error)
{
    jpeg_compress_struct info {};
    ErrorManager manager {};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onError;
    // Filled by libjpeg; freed whichever way we leave.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> bufferGuard(nullptr, &std::free);
    // Set before jpeg_create_compress, because creation can already fail and needs somewhere to
    // jump to.
    if (setjmp(manager.jump)) {
        bufferGuard.reset(buffer);
        jpeg_destroy_compress(&info);
        error = manager.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(canvas.width());
    info.image_height = JDIMENSION(canvas.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_IFAST; // the simulator must never be a benchmark's bottleneck
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(canvas.row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The pointer is final only now; libjpeg may replace the buffer as the output grows.
    bufferGuard.reset(buffer);
    out.assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace camsim
