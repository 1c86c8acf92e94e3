// Arbitrary bytes as a JPEG file: loading must fail cleanly or give a
// picture of the size the header claims, never crash or read out of bounds.
#include "core/Log.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/Image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Log::disable();
    // The loader tells formats by their first bytes: keep this one a JPEG.
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    Bmp_Error_Code err = Bmp_Success;
    Image image(fuzzsupport::inputPath().c_str(), &err);
    if (err == Bmp_Success) {
        if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || image.GetWidth() > Image::Max_Load_Side
            || image.GetHeight() > Image::Max_Load_Side)
            std::abort();
        for (int i = 0; i < 3; ++i)
            if (!image.GetPlane(i))
                std::abort();
    }
    return 0;
}
