// A camera or update URL as the connection reads it: scheme, optional
// user-info (percent-decoded user and password), host (a name, a dotted
// IPv4 address, or an IPv6 address in brackets), port (80 for http, 443
// for https, when none is given), path with query, and the fragment,
// which is never sent ("#pin-sha256=<base64>" pins a TLS key).
// A value type; safe to use from any thread.
#pragma once

#include <string>

struct WebAddress {
    std::string scheme; // as written; the connection takes only "http" and "https"
    bool hasUserInfo = false;
    std::string user; // decoded
    std::string password; // decoded
    std::string host; // without brackets
    bool bracketed = false; // written as [address]
    unsigned int port = 80;
    std::string path = "/"; // from the first "/" (query included), or "/"
    std::string fragment; // after "#", not decoded
    std::string pin; // value of pin-sha256= in the fragment, or empty

    // The host as the Host line and a rebuilt URL write it ("[::1]" for a
    // bracketed address).
    std::string hostText() const;
    // "scheme://host[:port]path": no user-info, no fragment, and the port
    // only when it is not the scheme's own.
    std::string rebuilt() const;
};

// False when the text has no host, an unclosed bracket, junk after a
// bracket, a broken percent escape in the user-info, or credentials that
// decode to control bytes.
bool parseWebAddress(const char* text, WebAddress* out);

// The absolute URL text a Location value names, seen from base: an
// absolute URL as it stands, "//host/..." with the base's scheme,
// "/path" on the base's host and port, anything else relative to the
// base's directory. The base's user-info is not carried along.
std::string resolveLocation(const WebAddress& base, const std::string& location);
