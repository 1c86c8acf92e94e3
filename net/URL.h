// A URL text split into protocol, host, port and path, with a rebuilt
// normalised text ("protocol://host[:port]path"). Knows nothing of user
// names, bracketed addresses, fragments or escapes.
// Owns its strings; the getters return them (not copies), valid for the
// object's lifetime; a string is null when parsing stopped before it.
#pragma once

#include "net/CString.h"

enum Url_Error_Code {
    URL_ERROR_NONE = 0,
    URL_ERROR_INVALID_ARGUMENT = 1, // null text or error pointer
    URL_ERROR_OUT_OF_MEMORY = 2, // while rebuilding the URL string
    URL_ERROR_BAD_FORMAT = 3, // empty host
};

class URL {
public:
    URL(const char* text, Url_Error_Code* err);
    ~URL() = default;
    URL(const URL&) = delete;
    URL& operator=(const URL&) = delete;

    const char* getProtocol() const { return m_protocol.get(); }
    const char* getHost() const { return m_host.get(); }
    const char* getPath() const { return m_path.get(); }
    const char* getURLString() const { return m_urlString.get(); }
    unsigned int getPort() const { return m_port; }

    // Rebuilds the URL string from the parts: port 80 is left out, any
    // other port (0 included) is written. 0, or 2 when out of memory.
    Url_Error_Code SetupURLString();

private:
    CString m_protocol;
    CString m_host;
    CString m_path;
    CString m_urlString;
    unsigned int m_port = 80;
};
