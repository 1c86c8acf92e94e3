#include "onvif/DeviceUrls.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

constexpr std::size_t kLongestUrl = 1024;

std::string trimmed(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool plainText(const std::string& s)
{
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

unsigned schemePort(const std::string& scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    if (scheme == "rtsp")
        return 554;
    if (scheme == "rtsps")
        return 322;
    return 0;
}

// scheme://[user-info@]host[:port][rest], split; false when not so.
struct UrlParts {
    std::string scheme, host, port, rest;
    bool bracketed = false;
};

bool splitUrl(const std::string& text, UrlParts* out)
{
    if (text.empty() || text.size() > kLongestUrl || !plainText(text))
        return false;
    std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    out->scheme = lower(text.substr(0, colon));
    for (char c : out->scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-')
            return false;
    std::size_t start = colon + 3;
    std::size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out->rest = end == std::string::npos ? "" : text.substr(end);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    out->bracketed = !authority.empty() && authority[0] == '[';
    if (out->bracketed) {
        std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out->host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return false;
        out->port = after.empty() ? "" : after.substr(1);
    } else {
        std::size_t c = authority.rfind(':');
        out->host = authority.substr(0, c);
        out->port = c == std::string::npos ? "" : authority.substr(c + 1);
    }
    if (out->host.empty())
        return false;
    for (char c : out->port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    if (out->port.size() > 5 || (!out->port.empty() && std::stoul(out->port) > 65535))
        return false;
    return true;
}

unsigned portOf(const UrlParts& p)
{
    return p.port.empty() ? schemePort(p.scheme) : static_cast<unsigned>(std::stoul(p.port));
}

} // namespace

bool sameHost(const std::string& a, const std::string& b)
{
    if (strcasecmp(a.c_str(), b.c_str()) == 0)
        return true;
    in6_addr x {}, y {};
    return inet_pton(AF_INET6, a.c_str(), &x) == 1 && inet_pton(AF_INET6, b.c_str(), &y) == 1
        && std::memcmp(&x, &y, sizeof x) == 0;
}

unsigned urlPort(const std::string& url)
{
    UrlParts p;
    return splitUrl(url, &p) ? portOf(p) : 0;
}

std::string urlHost(const std::string& url)
{
    UrlParts p;
    return splitUrl(url, &p) ? lower(p.host) : "";
}

bool deviceServiceAddress(const std::string& typed, WebAddress* out, std::string* message)
{
    std::string text = trimmed(typed);
    if (text.empty()) {
        *message = "Type the camera's address";
        return false;
    }
    if (text.size() > kLongestUrl || !plainText(text)) {
        *message = "The camera's address has a blank or a control character in it";
        return false;
    }
    if (text.find("://") == std::string::npos)
        text = "http://" + text;
    std::size_t sep = text.find("://");
    text = lower(text.substr(0, sep)) + text.substr(sep);
    WebAddress a;
    if (!parseWebAddress(text.c_str(), &a) || a.host.empty()) {
        *message = "The camera's address is not http://HOST[:PORT]/onvif/device_service or a host";
        return false;
    }
    std::string scheme = lower(a.scheme);
    if (scheme != "http" && scheme != "https") {
        *message = "Only http and https device addresses are used";
        return false;
    }
    if (a.port == 0 || a.port > 65535) {
        *message = "The camera's address has no port number from 1 to 65535";
        return false;
    }
    if (a.hasUserInfo) {
        *message = "Put the user name and password in their own fields, not in the address";
        return false;
    }
    a.scheme = scheme;
    a.fragment.clear();
    a.pin.clear();
    if (a.path.empty() || a.path == "/")
        a.path = "/onvif/device_service";
    *out = a;
    return true;
}

std::string serviceOnReachedDevice(const std::string& named, const WebAddress& reached)
{
    UrlParts p;
    std::string rest;
    if (splitUrl(trimmed(named), &p))
        rest = p.rest;
    else if (!named.empty() && named[0] == '/' && plainText(named) && named.size() <= kLongestUrl)
        rest = named; // a path alone
    std::size_t hash = rest.find('#');
    if (hash != std::string::npos)
        rest.resize(hash);
    if (rest.empty() || rest[0] != '/')
        return "";
    WebAddress on = reached;
    on.hasUserInfo = false;
    on.user.clear();
    on.password.clear();
    on.path = rest;
    return on.rebuilt();
}

std::string mediaUrlOnReachedHost(const std::string& named, const WebAddress& reached, unsigned devicePort)
{
    UrlParts p;
    if (!splitUrl(trimmed(named), &p))
        return "";
    bool web = p.scheme == "http" || p.scheme == "https";
    if (!web && p.scheme != "rtsp" && p.scheme != "rtsps")
        return "";
    std::string host = p.bracketed ? "[" + p.host + "]" : p.host;
    if (!sameHost(p.host, reached.host))
        host = reached.hostText();
    std::string port = p.port;
    if (web && devicePort != 0 && devicePort != reached.port && portOf(p) == devicePort)
        port = reached.port == schemePort(p.scheme) ? "" : std::to_string(reached.port);
    return p.scheme + "://" + host + (port.empty() ? "" : ":" + port) + p.rest;
}
