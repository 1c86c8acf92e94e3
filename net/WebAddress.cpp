/*
 * Parses a camera's web address into its parts and works out where a redirect leads.
 * parseWebAddress() cuts off the scheme, then the authority with its user info, host and port, and
 * last the path and fragment, where a key pin may stand. resolveLocation() returns text, not a
 * parsed address, so its result has to go through parseWebAddress() again to be used as one.
 */
#include "net/WebAddress.h"

#include "net/HexDigit.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Percent-decodes text; false on a broken escape or a decoded control byte.
bool decode(const std::string& text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Two digits must follow the sign: "%41" passes with i = 0 and size 3, "%4" fails with
            // size 2.
            if (i + 2 >= text.size())
                return false;
            int hi = hexDigit(text[i + 1]);
            int lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<unsigned char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so a line break is refused whether it was written raw or as
        // "%0A".
        if (c < 0x20 || c == 0x7f)
            return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

unsigned int defaultPort(const std::string& scheme)
{
    return scheme == "https" ? 443 : 80;
}

} // namespace

// host is stored without its brackets; they are put back here for use in a URL text.
std::string WebAddress::hostText() const
{
    return bracketed ? "[" + host + "]" : host;
}

// User info and fragment are left out, so neither a password nor a pin shows up in the result.
std::string WebAddress::rebuilt() const
{
    std::string text = scheme + "://" + hostText();
    if (port != defaultPort(scheme))
        text += ":" + std::to_string(port);
    return text + path;
}

// On false, *out may hold the parts read so far, so callers should use it only after true.
bool parseWebAddress(const char* text, WebAddress* out)
{
    if (!text || !out)
        return false;
    *out = WebAddress();
    const char* rest = text;
    const char* scheme = std::strstr(text, "://");
    if (scheme) {
        out->scheme.assign(text, static_cast<std::size_t>(scheme - text));
        rest = scheme + 3;
    } else {
        out->scheme = "http";
    }
    out->port = defaultPort(out->scheme);

    // The authority ends at the first "/", "?" or "#".
    std::size_t authorityLen = std::strcspn(rest, "/?#");
    std::string authority(rest, authorityLen);
    const char* after = rest + authorityLen;

    // The last "@" separates, so one inside a password need not be escaped: "u:p@q@h" gives user
    // "u", password "p@q" and host "h". The first colon splits user from password, which may thus
    // contain colons too.
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string userInfo = authority.substr(0, at);
        authority.erase(0, at + 1);
        std::size_t colon = userInfo.find(':');
        out->hasUserInfo = true;
        if (!decode(userInfo.substr(0, colon), &out->user))
            return false;
        if (colon != std::string::npos && !decode(userInfo.substr(colon + 1), &out->password))
            return false;
    }

    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        // A close of 1 means "[]", an empty address.
        if (close == std::string::npos || close == 1)
            return false;
        out->host = authority.substr(1, close - 1);
        out->bracketed = true;
        std::string tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':')
                return false;
            hasPort = true;
            portText = tail.substr(1);
        }
    } else {
        std::size_t colon = authority.find(':');
        out->host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (out->host.empty())
        return false;
    if (hasPort) // leading digits, 0 when there are none
        out->port = static_cast<unsigned int>(static_cast<int>(std::strtol(portText.c_str(), nullptr, 10)));

    const char* hash = std::strchr(after, '#');
    // The query stays part of path, and an address without a slash still gets one: "h?a=1" yields
    // "/?a=1".
    std::string path = hash ? std::string(after, static_cast<std::size_t>(hash - after)) : std::string(after);
    if (path.empty())
        path = "/";
    else if (path[0] == '?')
        path = "/" + path;
    out->path = path;
    if (hash) {
        out->fragment = hash + 1;
        // pin-sha256=<value>, alone or among other &-separated items.
        static const char kPin[] = "pin-sha256=";
        std::size_t pos = 0;
        // The <= lets a pos equal to the size through, where substr gives an empty item. If
        // several pins are listed, the last one wins.
        while (pos <= out->fragment.size()) {
            std::size_t end = out->fragment.find('&', pos);
            std::string item = out->fragment.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (item.compare(0, sizeof kPin - 1, kPin) == 0)
                out->pin = item.substr(sizeof kPin - 1);
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    }
    return true;
}

std::string resolveLocation(const WebAddress& base, const std::string& location)
{
    // A scheme: letters, digits, "+", "-", "." before a ":".
    std::size_t colon = location.find(':');
    std::size_t firstSpecial = location.find_first_of("/?#");
    // A colon after the first slash, "?" or "#" is no scheme mark, so "a/b:c" stays a relative
    // path.
    if (colon != std::string::npos && colon > 0 && (firstSpecial == std::string::npos || colon < firstSpecial)) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i) {
            char c = location[i];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
                scheme = false;
        }
        if (scheme)
            return location;
    }
    std::string origin = base.scheme + "://" + base.hostText();
    if (base.port != defaultPort(base.scheme))
        origin += ":" + std::to_string(base.port);
    // Has to come before the single-slash test, which would attach "//h/x" to the old host instead
    // of taking h as the new one.
    if (location.compare(0, 2, "//") == 0)
        return base.scheme + ":" + location;
    if (!location.empty() && location[0] == '/')
        return origin + location;
    // The query is cut first because it may contain slashes: with base path "/a/b?u=/c", location
    // "d" leads to "/a/d".
    std::string dir = base.path.substr(0, base.path.find('?'));
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (location.empty())
        return origin + base.path;
    // Only the query is replaced: "?x=1" on "/a/b?y=2" gives "/a/b?x=1".
    if (location[0] == '?')
        return origin + base.path.substr(0, base.path.find('?')) + location;
    return origin + dir + location;
}
