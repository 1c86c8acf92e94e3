#include "core/UserInfoMask.h"

#include <cctype>

#include <cstdio>
#include <cstring>

const char* rawUserInfoEnd(const char* url)
{
    if (!url)
        return nullptr;
    const char* scheme = std::strstr(url, "://");
    if (!scheme)
        return nullptr;
    const char* authority = scheme + 3;
    std::size_t authorityLen = std::strcspn(authority, "/?#");
    if (std::memchr(authority, '@', authorityLen))
        return nullptr; // a user-info written as it should be
    const char* at = std::strchr(authority + authorityLen, '@');
    const char* colon = static_cast<const char*>(std::memchr(authority, ':', at ? static_cast<std::size_t>(at - authority) : 0));
    if (!at || !colon)
        return nullptr;
    // "host:8080/path?mail=a@b" is a port and a query, not a password.
    const char* portEnd = colon + 1 + std::strcspn(colon + 1, "/?#");
    bool port = portEnd > colon + 1;
    for (const char* p = colon + 1; p < portEnd; ++p)
        port = port && std::isdigit(static_cast<unsigned char>(*p));
    // A port then a path may well have an "@" in the path; a port then "?"
    // or "#" and an "@" is taken for a password: better masked in vain.
    return port && (*portEnd == '/' || *portEnd == '\0') ? nullptr : at;
}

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
    // A password holding a raw "/", "?" or "#" ends the authority early
    // to a parser, not to the reader: it is masked all the same.
    if (!at)
        at = rawUserInfoEnd(url);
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
