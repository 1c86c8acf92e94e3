// Arbitrary bytes as a camera's answer: the check made before a download is
// kept must never crash, and it must agree with the loader, which the
// screen uses later: a picture it calls unreadable never loads, and one it
// keeps always does.
#include "core/Log.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/Image.h"
#include "imaging/PictureCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Log::disable();
    checkPictureBytes(data, size);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    PictureCheck file = checkPictureFile(fuzzsupport::inputPath().c_str());
    Bmp_Error_Code err = Bmp_Success;
    Image image(fuzzsupport::inputPath().c_str(), &err);
    if ((file.state == PictureState::Unreadable) != (err != Bmp_Success))
        std::abort();
    return 0;
}
