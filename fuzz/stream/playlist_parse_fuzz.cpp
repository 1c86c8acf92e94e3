// Arbitrary bytes as a camera's reply: whether it is a playlist, the
// playlist read from it (never more segments than allowed, a variant only
// of a master playlist), and the bytes as a picture likeness.
#include "imaging/PictureSignature.h"
#include "net/SaveURLToFile.h"
#include "stream/HlsPlaylist.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxPlaylistBytes)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    isPlaylistReply(text.c_str(), text.data(), text.size());
    HlsPlaylist playlist;
    std::string error;
    if (parseHlsPlaylist(text, &playlist, &error)) {
        if (playlist.segments.size() > kMaxPlaylistSegments)
            std::abort();
        const HlsVariant* variant = chooseVariant(playlist);
        if (playlist.master != (variant != nullptr))
            std::abort();
        if (!playlist.master && playlist.segments.empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    std::string likeness = "pic1:" + text;
    if (!picturesAlike(likeness, likeness) && isPictureSignature(likeness) && likeness.find_first_not_of("0123456789abcdef", 5) == std::string::npos)
        std::abort();
    return 0;
}
