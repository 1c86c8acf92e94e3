#include "core/UserInfoMask.h"

#include <cctype>

#include <cstdio>
#include <cstring>

std::string maskUserInfo(const char* url)
{
    if (!url)
        return "";
    // The authority starts after "://" (or at the start, for a bare
    // "host/path") and ends at the first "/", "?" or "#"; its user-info is
    // everything before the last "@" in it.
    const char* scheme = std::strstr(url, "://");
    const char* authority = scheme ? scheme + 3 : url;
    std::size_t authorityLen = std::strcspn(authority, "/?#");
    const char* at = nullptr;
    for (const char* p = authority; p < authority + authorityLen; ++p)
        if (*p == '@')
            at = p;
    if (!at)
        return url;
    const char* colon = static_cast<const char*>(std::memchr(authority, ':', static_cast<std::size_t>(at - authority)));
    const char* userEnd = colon ? colon : at;
    std::string shown(url, static_cast<std::size_t>(authority - url));
    shown.append(authority, static_cast<std::size_t>(userEnd - authority));
    shown += ":***";
    shown += at;
    return shown;
}

char* maskUserInfo(const char* url, char* out, std::size_t size)
{
    if (!out || size == 0)
        return out;
    std::snprintf(out, size, "%s", maskUserInfo(url).c_str());
    return out;
}

std::string maskUserInfoInText(const std::string& text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        // The URL runs from its scheme's first letter to a blank or quote.
        std::size_t start = scheme;
        while (start > pos && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+' || text[start - 1] == '-' || text[start - 1] == '.'))
            --start;
        std::size_t end = text.find_first_of(" \t\"'<>", scheme);
        if (end == std::string::npos)
            end = text.size();
        out.append(text, pos, start - pos);
        out += maskUserInfo(text.substr(start, end - start).c_str());
        pos = end;
    }
    return out;
}
