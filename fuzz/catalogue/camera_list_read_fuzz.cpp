// Arbitrary bytes as a camera list file: the read never crashes, reports an
// outcome, and a list read whole is written and read back to the same
// cameras.
#include "catalogue/CameraList.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <cstring>

namespace {

bool same(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 200000 || !fuzzsupport::writeInput(data, size))
        return 0;
    CameraList list;
    int result = list.read(fuzzsupport::inputPath().c_str());
    if (result != 0 && result != 1)
        std::abort();
    if (result != 0 || list.lastRead().outcome != CameraList::ReadOutcome::Whole)
        return 0;
    const std::string copy = fuzzsupport::inputPath() + ".out";
    if (list.write(copy.c_str()) != 0)
        return 0;
    CameraList back;
    if (back.read(copy.c_str()) != 0 || back.getSize() != list.getSize())
        std::abort();
    for (unsigned int i = 0; i < list.getSize(); ++i) {
        const Camera* a = list.getCameraAt(i);
        const Camera* b = back.getCameraAt(i);
        // Text taken from a file comes back byte for byte.
        if (!same(a->getURL(), b->getURL()) || !same(a->getPageURL(), b->getPageURL()))
            std::abort();
    }
    return 0;
}
