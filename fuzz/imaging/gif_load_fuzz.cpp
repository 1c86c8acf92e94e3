// Arbitrary bytes as a GIF file: loading must fail cleanly or give a
// picture of the logical screen's size, never crash or read out of bounds.
#include "core/Log.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/Image.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Log::disable();
    if (size < 4 || std::memcmp(data, "GIF", 3) != 0)
        return 0;
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    Bmp_Error_Code err = Bmp_Success;
    Image image(fuzzsupport::inputPath().c_str(), &err);
    if (err == Bmp_Success) {
        long w = image.GetWidth(), h = image.GetHeight();
        // The logical screen's size, from the header.
        if (size < 10 || w != (data[6] | data[7] << 8) || h != (data[8] | data[9] << 8) || !image.GetPlane(0))
            std::abort();
    }
    return 0;
}
