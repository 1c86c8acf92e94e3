/*
 * Holds the web service's settings and the syntax checks for them. The checks only read their
 * text; they neither store it nor look up a name.
 */
#include "core/WebSettings.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

std::atomic<bool> bWebEnabled { true };
char gaszWebListen[64] = "8080";
char gaszWebHosts[256] = "";

bool isValidWebListen(const char* text)
{
    if (!text || !*text)
        return false;
    std::string s = text;
    std::string address, port = s;
    if (s[0] == '[') {
        std::size_t close = s.find("]:");
        if (close == std::string::npos)
            return false;
        // For "[::1]:8080" close is 4: the address is the 3 characters from 1, the port starts at
        // 6.
        address = s.substr(1, close - 1);
        port = s.substr(close + 2);
        in6_addr a6 {};
        if (inet_pton(AF_INET6, address.c_str(), &a6) != 1)
            return false;
    } else if (std::size_t colon = s.rfind(':'); colon != std::string::npos) {
        address = s.substr(0, colon);
        port = s.substr(colon + 1);
        in_addr a4 {};
        if (inet_pton(AF_INET, address.c_str(), &a4) != 1)
            return false;
    }
    // At most five digits keeps strtol far from overflow; leading zeros pass, so "00080" is port
    // 80.
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    long n = std::strtol(port.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

bool isValidWebHosts(const char* text)
{
    if (!text)
        return false;
    bool nameStarted = false;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ',') {
            // A comma needs a name before it, which refuses ",a" and "a,,b".
            if (!nameStarted)
                return false;
            nameStarted = false;
            continue;
        }
        if (!std::isalnum(c) && c != '-' && c != '.')
            return false;
        nameStarted = true;
    }
    // A trailing comma leaves nameStarted false and is refused; an empty text passes as a list
    // without names.
    return nameStarted || !*text;
}
