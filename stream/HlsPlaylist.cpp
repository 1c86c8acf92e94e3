#include "stream/HlsPlaylist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The value of NAME= in an attribute list (quotes removed), or "".
std::string attribute(const std::string& list, const char* name)
{
    std::size_t n = std::strlen(name);
    std::size_t pos = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '"')
            quoted = !quoted;
        // A name counts only at the start of the list or after a comma outside quotes. So
        // BANDWIDTH is not found inside AVERAGE-BANDWIDTH, and the comma in CODECS="a,b" starts no
        // new attribute.
        bool atStart = i == 0 || (!quoted && list[i - 1] == ',');
        if (!atStart || list.compare(i, n, name) != 0 || i + n >= list.size() || list[i + n] != '=')
            continue;
        pos = i + n + 1;
        if (pos < list.size() && list[pos] == '"') {
            std::size_t end = list.find('"', pos + 1);
            return list.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        }
        std::size_t end = list.find(',', pos);
        return list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    return "";
}

bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool parseHlsPlaylist(const std::string& text, HlsPlaylist* out, std::string* error)
{
    *out = HlsPlaylist();
    std::size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    bool first = true;
    bool pendingVariant = false;
    HlsVariant variant;
    std::size_t segments = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // Blanks before a line, as the reply's check allows before #EXTM3U.
        std::size_t lead = line.find_first_not_of(" \t");
        line.erase(0, lead == std::string::npos ? line.size() : lead);
        if (line.empty())
            continue;
        if (first) {
            if (line != "#EXTM3U") {
                *error = "not an HLS playlist";
                return false;
            }
            first = false;
            continue;
        }
        if (startsWith(line, "#EXT-X-STREAM-INF:")) {
            std::string list = line.substr(18);
            variant = HlsVariant();
            variant.bandwidth = std::atoll(attribute(list, "BANDWIDTH").c_str());
            std::string resolution = attribute(list, "RESOLUTION");
            std::size_t x = resolution.find('x');
            if (x != std::string::npos) {
                variant.width = std::atoi(resolution.c_str());
                variant.height = std::atoi(resolution.c_str() + x + 1);
            }
            pendingVariant = true;
            out->master = true;
        } else if (startsWith(line, "#EXT-X-KEY:")) {
            std::string method = attribute(line.substr(11), "METHOD");
            out->encrypted = !method.empty() && method != "NONE";
        } else if (startsWith(line, "#EXT-X-MAP:")) {
            out->mapUri = attribute(line.substr(11), "URI");
        } else if (startsWith(line, "#EXT-X-BYTERANGE:")) {
            out->byteRanges = true;
        } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            out->mediaSequence = std::clamp(std::atoll(line.c_str() + 22), 0LL, kMaxMediaSequence);
        } else if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
            double seconds = std::atof(line.c_str() + 22);
            out->targetDuration = seconds > 0 ? std::min(seconds, 3600.0) : 0; // NaN too
        } else if (line == "#EXT-X-ENDLIST") {
            out->endList = true;
        } else if (line == "#EXT-X-DISCONTINUITY") {
            if (out->discontinuities.empty() || out->discontinuities.back() != segments)
                out->discontinuities.push_back(segments);
        } else if (line[0] == '#') {
            // Other tags and comments do not change which segment is newest.
        } else if (pendingVariant) {
            variant.uri = line;
            out->variants.push_back(variant);
            pendingVariant = false;
        } else if (!out->master) {
            if (++segments > kMaxPlaylistSegments) {
                // Counted to the end, so the message says how many.
                std::size_t total = segments;
                while (pos < text.size()) {
                    std::size_t e = text.find_first_of("\r\n", pos);
                    std::string l = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
                    pos = e == std::string::npos ? text.size() : e + 1;
                    if (!l.empty() && l[0] != '#' && l.find_first_not_of(" \t") != std::string::npos)
                        ++total;
                }
                out->segments.clear();
                *error = "playlist lists too many segments (" + std::to_string(total) + ", at most "
                    + std::to_string(kMaxPlaylistSegments) + ")";
                return false;
            }
            out->segments.push_back(line);
        }
    }
    if (first) {
        *error = "not an HLS playlist";
        return false;
    }
    if (out->master ? out->variants.empty() : out->segments.empty()) {
        *error = out->master ? "the playlist names no stream" : "the playlist lists no segment";
        return false;
    }
    return true;
}

const HlsVariant* chooseVariant(const HlsPlaylist& playlist)
{
    // Points into playlist.variants, so the result is valid only until that playlist is changed or
    // parsed again. From 3840x2160, 1280x720 and 1920x1080 the first is replaced by the second,
    // which fits, and that by the third, which fits and is larger. On equal terms the earlier one
    // stays.
    const HlsVariant* best = nullptr;
    auto fits = [](const HlsVariant& v) { return v.width > 0 && v.width <= 1920 && v.height <= 1080; };
    for (const HlsVariant& v : playlist.variants) {
        if (!best) {
            best = &v;
            continue;
        }
        bool vFits = fits(v), bestFits = fits(*best);
        if (vFits != bestFits) {
            if (vFits)
                best = &v;
        } else if (v.width > 0 && best->width > 0) {
            // Widened before multiplying, as the sizes come from the playlist and their product
            // may not fit an int.
            long long area = static_cast<long long>(v.width) * v.height;
            long long bestArea = static_cast<long long>(best->width) * best->height;
            // Fitting: the largest; too large: the smallest.
            if (vFits ? area > bestArea : area < bestArea)
                best = &v;
        } else if (v.width == 0 && best->width == 0 && v.bandwidth > best->bandwidth) {
            best = &v;
        }
    }
    return best;
}
