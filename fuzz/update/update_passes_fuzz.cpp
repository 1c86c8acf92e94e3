// Arbitrary bytes as three camera list files (active, inactive, remote;
// split at the first two "\n====\n"): each update pass counts and applies
// its changes without fault, and the lists stay well formed.
#include "catalogue/CameraList.h"
#include "core/Log.h"
#include "fuzz/FuzzSupport.h"
#include "update/AddAlgorithm.h"
#include "update/DeleteAlgorithm.h"
#include "update/ModifyAlgorithm.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Writes the bytes to a file named after the input path plus the suffix and reads them into a new
// list. The result of the read is ignored on purpose: whatever a damaged file leaves in the list
// goes on to the update pass.
std::unique_ptr<CameraList> listOf(const std::string& bytes, const char* name)
{
    auto list = std::make_unique<CameraList>();
    std::string path = fuzzsupport::inputPath() + name;
    if (fuzzsupport::writeInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path))
        list->read(path.c_str());
    return list;
}

void check(const CameraList& list)
{
    for (unsigned int i = 0; i < list.getSize(); ++i)
        if (!list.getCameraAt(i))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 100000)
        return 0;
    Log::disable();
    std::string text(reinterpret_cast<const char*>(data), size);
    static const std::string kCut = "\n====\n";
    std::size_t first = text.find(kCut);
    // The search resumes after the whole first separator, so the two cannot share a newline.
    std::size_t second = first == std::string::npos ? std::string::npos : text.find(kCut, first + kCut.size());
    if (second == std::string::npos)
        return 0;
    // The added 1 keeps the newline that opens the separator, so this part ends in a complete
    // line. "a\n====\nb\n====\nc" splits into "a\n", "b\n" and "c".
    std::string activeText = text.substr(0, first + 1);
    std::string inactiveText = text.substr(first + kCut.size(), second - first - kCut.size() + 1);
    std::string remoteText = text.substr(second + kCut.size());

    // Applying changes can alter the lists, so they are read afresh for each pass and all three
    // passes start from the same cameras.
    for (int pass = 0; pass < 3; ++pass) {
        auto active = listOf(activeText, ".active");
        auto inactive = listOf(inactiveText, ".inactive");
        auto remote = listOf(remoteText, ".remote");
        // No base URL: nothing is ever downloaded.
        std::unique_ptr<UpdateAlgorithm> algorithm;
        if (pass == 0)
            algorithm = std::make_unique<AddAlgorithm>(active.get(), inactive.get(), "");
        else if (pass == 1)
            algorithm = std::make_unique<ModifyAlgorithm>(active.get(), inactive.get(), "");
        else
            algorithm = std::make_unique<DeleteAlgorithm>(active.get(), inactive.get(), "");
        // Running out of memory is accepted as an outcome; the lists are still checked afterwards,
        // even if the changes were cut short.
        try {
            if (algorithm->getChangeCount(remote.get()) > 0)
                algorithm->executeChanges(remote.get());
        } catch (const std::bad_alloc&) {
        }
        check(*active);
        check(*inactive);
    }
    return 0;
}
