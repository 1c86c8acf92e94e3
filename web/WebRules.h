// The rules the box's web service applies to every request before it looks
// at what is asked: which Host names it answers to, which Origin may change
// anything, which static paths exist, and which route a request names.
// Pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host of a Host header without its port, lower case; "" when the
// header is malformed. "[::1]:8080" gives "[::1]".
std::string hostWithoutPort(std::string_view host);

// True for an IP literal (IPv4 dotted, or IPv6 in brackets), "localhost",
// or one of names (the box's own name with or without ".local", names given
// with --web-host), compared without case. Anything else is refused (a DNS
// rebinding: another site's name pointed at the box).
bool hostAllowed(std::string_view hostHeader, const std::vector<std::string>& names);

// A request's Origin is acceptable when absent, or exactly the request's own
// scheme, host and port: "http://" + the Host header (without case).
bool originAllowed(const char* origin, std::string_view hostHeader);

// Percent-decodes a path; empty when it holds a bad escape or a NUL.
std::optional<std::string> decodePath(std::string_view raw);

// The page file a static path names ("/" is "index.html"), or empty when
// the path (decoded) is not a plain file name of the page: "..", "/" inside,
// a backslash, a NUL, a bad escape or an absolute name all give empty.
std::optional<std::string> staticFileName(std::string_view rawPath);

enum class RouteId {
    None, // no such route: 404
    Static,
    Session,
    State,
    Picture,
    Remote,
    Settings,
    Events,
    Metrics,
    Tokens,
    Token, // /api/tokens/ID
    Cameras,
    Camera, // /api/cameras/ID
    CameraPicture, // /api/cameras/ID/picture
    CameraTest,
    CameraTestPicture, // /api/cameras/test/NAME
    OnvifDiscover, // /api/onvif/discover
    OnvifProfiles, // /api/onvif/profiles
    Show,
};

struct Route {
    RouteId id = RouteId::None;
    std::string param; // the ID or NAME part
    bool methodAllowed = false; // false: 405
    bool needsSession = true; // false only for POST /api/session, static files, /metrics
};

// The route of a method and a raw (undecoded) path.
Route matchRoute(std::string_view method, std::string_view rawPath);

// The routes a control token may call: showing a camera, the remote's
// keys, the state. Nothing else, and a metrics token none of them.
bool controlTokenMay(const Route& route, std::string_view method);

// The token of "Authorization: Bearer TOKEN", empty when there is none.
std::optional<std::string> bearerToken(const char* authorizationHeader);

// True for the methods that change something: POST, PUT, PATCH, DELETE.
bool isChangingMethod(std::string_view method);

// Compares two strings in time that depends on their lengths only.
bool constantTimeEquals(std::string_view a, std::string_view b);

// The value of cookie name in a Cookie header, "" when absent.
std::string cookieValue(const char* cookieHeader, std::string_view name);
// How many times cookie name is in a Cookie header.
int cookieCount(const char* cookieHeader, std::string_view name);

// Prometheus label value escaping: backslash, double quote, line feed and
// carriage return; bytes that are not UTF-8 become U+FFFD.
std::string escapeLabelValue(std::string_view value);
