/*
 * Chooses the update server's host, checks it character by character, and formats the base URL
 * that UpdateAlgorithm puts in front of a list name. buildUpdateBaseURL takes the host from the
 * environment or the stored setting and formats it only after isValidUpdateHost accepts it. A
 * failed build leaves an empty string in a usable buffer, which UpdateAlgorithm takes as having no
 * base URL.
 */
#include "update/UpdateServer.h"

#include "core/Log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char gaszUpdateServerHost[256] = "127.0.0.1";

namespace {

// '/', '@', '?' and '#' fail here, so a host cannot bring in a path, user info or a query.
bool isHostChar(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '-' || c == ':';
}

bool allDigits(const char* s)
{
    // An empty port is no number: "[::1]:" is refused.
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// The host as it may appear in a log line: printable bytes only, cut short.
void printable(const char* host, char* out, size_t size)
{
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p && n + 1 < size; ++p)
        out[n++] = (*p >= 0x20 && *p < 0x7f) ? static_cast<char>(*p) : '?';
    out[n] = '\0';
}

} // namespace

bool isValidUpdateHost(const char* host)
{
    // "https://host[:port]" fetches the lists over TLS.
    if (host && std::strncmp(host, "https://", 8) == 0)
        host += 8;
    if (!host || !*host)
        return false;
    if (host[0] == '[') {
        const char* close = std::strchr(host, ']');
        if (!close || close == host + 1)
            return false;
        for (const char* p = host + 1; p < close; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!std::isxdigit(c) && c != ':' && c != '.')
                return false;
        }
        return close[1] == '\0' || (close[1] == ':' && allDigits(close + 2));
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p; ++p)
        if (!isHostChar(*p))
            return false;
    return true;
}

bool buildUpdateBaseURL(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = '\0';
    const char* env = std::getenv("VISTARO_UPDATE_HOST");
    const char* host = env && *env ? env : gaszUpdateServerHost;
    char line[200];
    if (!isValidUpdateHost(host)) {
        // At most 119 characters are shown, so the message with its fixed text (197 in all) fits
        // line.
        char shown[120];
        printable(host, shown, sizeof shown);
        std::snprintf(line, sizeof line, "Update server host refused (letters, digits, '.', '-', ':' or [IPv6] only): \"%s\"",
                      shown);
        Log::write(line);
        return false;
    }
    const char* scheme = "http";
    // The scheme is cut off here because the format below adds it again.
    if (std::strncmp(host, "https://", 8) == 0) {
        scheme = "https";
        host += 8;
    }
    // snprintf returns the full length without the terminator, so n equal to size is already a cut
    // URL.
    int n = std::snprintf(buffer, size, "%s://%s/Vistaro/sw/", scheme, host);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[0] = '\0';
        std::snprintf(line, sizeof line, "Update server host refused: the base URL would exceed %d characters",
                      static_cast<int>(size - 1));
        Log::write(line);
        return false;
    }
    return true;
}
