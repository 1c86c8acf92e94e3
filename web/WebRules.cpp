#include "web/WebRules.h"

#include "net/HexDigit.h"
#include "web/JsonText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An ID has 1 to 64 letters, digits, hyphens or underscores, so a decoded slash, dot or space
// cannot end up in Route::param.
bool isIdText(std::string_view s)
{
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

} // namespace

std::string hostWithoutPort(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return "";
    std::string_view name = host, port;
    // IPv6 needs its brackets, as its own colons would be taken for the port's: a bare "::1"
    // splits at the first colon, leaves ":1" as port and is refused.
    if (host[0] == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return "";
        name = host.substr(0, close + 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return "";
            port = rest.substr(1);
            if (!allDigits(port))
                return "";
        }
    } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        // A colon with nothing after it is refused too, since allDigits is false for empty text.
        if (!allDigits(port))
            return "";
    }
    // Only the length of the port is limited: "99999" passes, as the number itself is not used.
    if (port.size() > 5 || name.empty())
        return "";
    return lower(name);
}

bool hostAllowed(std::string_view hostHeader, const std::vector<std::string>& names)
{
    std::string host = hostWithoutPort(hostHeader);
    if (host.empty())
        return false;
    if (host.front() == '[') {
        // hostWithoutPort returns a leading '[' only together with its closing ']', so cutting one
        // character from each end leaves the address: "[::1]" gives "::1".
        std::string inner = host.substr(1, host.size() - 2);
        in6_addr a6 {};
        return inet_pton(AF_INET6, inner.c_str(), &a6) == 1;
    }
    // An address literal passes whatever its value: a rebinding page reaches the box under a DNS
    // name, which then stands in the Host header.
    in_addr a4 {};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1)
        return true;
    if (host == "localhost")
        return true;
    for (const std::string& n : names) {
        std::string name = lower(n);
        if (name.empty())
            continue;
        // A name "box" admits both "box" and "box.local".
        if (host == name || host == name + ".local")
            return true;
    }
    return false;
}

bool originAllowed(const char* origin, std::string_view hostHeader)
{
    if (!origin)
        return true;
    return !hostHeader.empty() && lower(origin) == "http://" + lower(hostHeader);
}

std::optional<std::string> decodePath(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\0')
            return std::nullopt;
        if (c == '%') {
            // Both digits must be there: "%4" at the end is refused, while "%41" gives 'A'.
            if (i + 2 >= raw.size())
                return std::nullopt;
            int hi = hexDigit(raw[i + 1]);
            int lo = hexDigit(raw[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            char d = static_cast<char>(hi * 16 + lo);
            if (d == '\0')
                return std::nullopt;
            out.push_back(d);
            // Skips the two digits; the loop steps over the '%'. Decoded text is not looked at
            // again, so "%2541" becomes "%41" and stays so.
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> staticFileName(std::string_view rawPath)
{
    std::optional<std::string> path = decodePath(rawPath);
    if (!path || path->empty() || (*path)[0] != '/')
        return std::nullopt;
    std::string name = path->substr(1);
    if (name.empty())
        return std::string("index.html");
    // A leading dot is refused, which covers hidden files as well as "." and "..".
    if (name.size() > 100 || name[0] == '.')
        return std::nullopt;
    // A second slash is not in this set, so a name never reaches into a subdirectory, whether
    // written as "/" or "%2F".
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return std::nullopt;
    if (name.find("..") != std::string::npos)
        return std::nullopt;
    return name;
}

bool controlTokenMay(const Route& route, std::string_view method)
{
    switch (route.id) {
    case RouteId::Show:
    case RouteId::Remote:
        return route.methodAllowed;
    case RouteId::State:
        return method == "GET" || method == "HEAD";
    default:
        return false;
    }
}

std::optional<std::string> bearerToken(const char* authorizationHeader)
{
    if (!authorizationHeader)
        return std::nullopt;
    std::string_view given = authorizationHeader;
    if (given.size() <= 7 || given.substr(0, 7) != "Bearer ")
        return std::nullopt;
    return std::string(given.substr(7));
}

bool isChangingMethod(std::string_view method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

Route matchRoute(std::string_view method, std::string_view rawPath)
{
    Route r;
    auto allow = [&](std::initializer_list<std::string_view> methods) {
        r.methodAllowed = std::find(methods.begin(), methods.end(), method) != methods.end();
    };
    std::optional<std::string> decoded = decodePath(rawPath);
    if (!decoded)
        return r;
    std::string_view path = *decoded;
    if (path == "/api")
        return r;
    if (path.substr(0, 5) != "/api/") {
        if (path == "/metrics") {
            r.id = RouteId::Metrics;
            r.needsSession = false;
            allow({ "GET", "HEAD" });
            return r;
        }
        if (staticFileName(rawPath)) {
            r.id = RouteId::Static;
            r.needsSession = false;
            allow({ "GET", "HEAD" });
        }
        return r;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = path.substr(5);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
        if (rest.empty())
            parts.push_back(""); // a trailing slash names nothing
    }
    if (parts.empty())
        return r;
    for (std::string_view p : parts)
        if (p.empty())
            return r;
    std::string_view top = parts[0];
    std::size_t n = parts.size();
    if (n == 1) {
        if (top == "session") {
            r.id = RouteId::Session;
            r.needsSession = method != "POST";
            allow({ "GET", "POST", "DELETE" });
        } else if (top == "state") {
            r.id = RouteId::State;
            allow({ "GET", "HEAD" });
        } else if (top == "picture") {
            r.id = RouteId::Picture;
            allow({ "GET", "HEAD" });
        } else if (top == "show") {
            r.id = RouteId::Show;
            allow({ "POST", "DELETE" });
        } else if (top == "remote") {
            r.id = RouteId::Remote;
            allow({ "POST" });
        } else if (top == "settings") {
            r.id = RouteId::Settings;
            allow({ "GET", "PATCH" });
        } else if (top == "events") {
            r.id = RouteId::Events;
            allow({ "GET" });
        } else if (top == "tokens") {
            r.id = RouteId::Tokens;
            allow({ "GET", "POST" });
        } else if (top == "cameras") {
            r.id = RouteId::Cameras;
            allow({ "GET", "HEAD", "POST" });
        }
        return r;
    }
    if (top == "tokens" && n == 2 && isIdText(parts[1])) {
        r.id = RouteId::Token;
        r.param = parts[1];
        allow({ "DELETE" });
        return r;
    }
    if (top == "onvif") {
        if (n == 2 && parts[1] == "discover")
            r.id = RouteId::OnvifDiscover;
        else if (n == 2 && parts[1] == "profiles")
            r.id = RouteId::OnvifProfiles;
        if (r.id != RouteId::None)
            allow({ "POST" });
        return r;
    }
    if (top != "cameras")
        return r;
    if (parts[1] == "test") {
        if (n == 2) {
            r.id = RouteId::CameraTest;
            allow({ "POST" });
        } else if (n == 3 && isIdText(parts[2])) {
            r.id = RouteId::CameraTestPicture;
            r.param = parts[2];
            allow({ "GET", "HEAD" });
        }
        return r;
    }
    if (!isIdText(parts[1]))
        return r;
    if (n == 2) {
        r.id = RouteId::Camera;
        r.param = parts[1];
        allow({ "GET", "PATCH", "DELETE" });
    } else if (n == 3 && parts[2] == "picture") {
        r.id = RouteId::CameraPicture;
        r.param = parts[1];
        allow({ "GET", "HEAD" });
    }
    return r;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    std::size_t n = std::max(a.size(), b.size());
    // Starts at 1 for unequal lengths, because missing bytes count as 0 below: "a" and "a"
    // followed by a NUL would otherwise compare equal.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences are gathered instead of returning at the first one, which would show by its
        // timing how many leading bytes were right.
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

std::string cookieValue(const char* cookieHeader, std::string_view name)
{
    if (!cookieHeader)
        return "";
    std::string_view s = cookieHeader;
    while (!s.empty()) {
        std::size_t semi = s.find(';');
        std::string_view item = s.substr(0, semi);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        std::size_t eq = item.find('=');
        // Splits at the first '=', so a value may hold more of them. Names are compared with case,
        // and the first match wins.
        if (eq != std::string_view::npos && item.substr(0, eq) == name) {
            std::string_view value = item.substr(eq + 1);
            while (!value.empty() && value.back() == ' ')
                value.remove_suffix(1);
            return std::string(value);
        }
        if (semi == std::string_view::npos)
            break;
        s = s.substr(semi + 1);
    }
    return "";
}

int cookieCount(const char* cookieHeader, std::string_view name)
{
    if (!cookieHeader)
        return 0;
    int count = 0;
    std::string_view s = cookieHeader;
    while (!s.empty()) {
        std::size_t semi = s.find(';');
        std::string_view item = s.substr(0, semi);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name)
            ++count;
        if (semi == std::string_view::npos)
            break;
        s = s.substr(semi + 1);
    }
    return count;
}

std::string escapeLabelValue(std::string_view value)
{
    std::string out;
    for (char c : validUtf8(value)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r"; // a bare carriage return ends the line for some scrapers
        else
            out += c;
    }
    return out;
}
