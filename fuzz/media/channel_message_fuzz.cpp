// A message on the channel from a media process that may be hostile: the
// decoder takes or refuses any bytes, never reads past them, and a taken
// message encodes back to the same bytes.
#include "media/MediaChannel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    media::Message message;
    std::string error;
    if (!media::decodeMessage(data, size, &message, &error))
        return 0;
    std::vector<std::uint8_t> again = media::encodeMessage(message);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
    (void)message.integer(media::Field::Result);
    (void)message.text(media::Field::Message);
    return 0;
}
