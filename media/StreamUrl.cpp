#include "media/StreamUrl.h"

#include <strings.h>

namespace media {

namespace {

    // A fragment item "name=value" of the URL, or "".
    std::string fragmentItem(const std::string& fragment, const std::string& name)
    {
        std::size_t pos = 0;
        while (pos <= fragment.size()) {
            std::size_t end = fragment.find('&', pos);
            std::string item = fragment.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (item.compare(0, name.size() + 1, name + "=") == 0)
                return item.substr(name.size() + 1);
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
        return "";
    }

} // namespace

bool isStreamUrl(const char* url)
{
    return url && strncasecmp(url, "rtsp://", 7) == 0;
}

std::string streamTarget(const char* url, StreamOptions* options)
{
    std::string text = url ? url : "";
    std::size_t hash = text.find('#');
    std::string fragment = hash == std::string::npos ? "" : text.substr(hash + 1);
    if (hash != std::string::npos)
        text.erase(hash);
    if (options)
        options->udp = fragmentItem(fragment, "transport") == "udp";
    return text;
}

} // namespace media
