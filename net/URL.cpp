/*
 * Splits a URL text from left to right into protocol, host, port and path, then joins the parts
 * into the normalised text. The constructor stops at the first error and reports it through *err,
 * so parts not yet reached stay null.
 */
#include "net/URL.h"

#include <cstdio>
#include <cstring>

URL::URL(const char* text, Url_Error_Code* err)
{
    if (!text || !err) {
        if (err)
            *err = URL_ERROR_INVALID_ARGUMENT;
        return;
    }
    *err = URL_ERROR_NONE;

    const char* rest = text;
    const char* scheme = std::strstr(text, "://");
    if (scheme) {
        m_protocol = copyString(text, static_cast<size_t>(scheme - text));
        rest = scheme + 3;
    } else {
        m_protocol = copyString("http");
    }
    if (!m_protocol) {
        *err = URL_ERROR_OUT_OF_MEMORY;
        return;
    }

    const char* colon = std::strchr(rest, ':');
    const char* slash = std::strchr(rest, '/');
    // A colon counts as the port mark only before the first slash: "h:8080/x" has a port, while in
    // "h/a:b" the colon belongs to the path.
    bool hasPort = colon && (!slash || colon < slash);
    const char* hostEnd = hasPort ? colon : (slash ? slash : rest + std::strlen(rest));
    // Catches an empty text as well as ":8080" and "/x". The protocol is already set by then.
    if (hostEnd == rest) {
        *err = URL_ERROR_BAD_FORMAT;
        return;
    }
    m_host = copyString(rest, static_cast<size_t>(hostEnd - rest));

    if (hasPort) {
        // atoi semantics: leading digits of the text up to the next "/", 0
        // when there are none; strtol keeps an oversized number defined.
        const char* portEnd = slash ? slash : colon + 1 + std::strlen(colon + 1);
        CString portText = copyString(colon + 1, static_cast<size_t>(portEnd - colon - 1));
        if (!portText) {
            *err = URL_ERROR_OUT_OF_MEMORY;
            return;
        }
        m_port = static_cast<unsigned int>(static_cast<int>(std::strtol(portText.get(), nullptr, 10)));
    } else {
        m_port = 80;
    }
    m_path = slash ? copyString(slash) : copyString("/");
    if (!m_host || !m_path) {
        *err = URL_ERROR_OUT_OF_MEMORY;
        return;
    }
    *err = SetupURLString();
}

Url_Error_Code URL::SetupURLString()
{
    const char* protocol = m_protocol ? m_protocol.get() : "";
    const char* host = m_host ? m_host.get() : "";
    const char* path = m_path ? m_path.get() : "";
    // A first pass with no buffer only measures; the length excludes the closing zero, hence the +
    // 1 below. Both passes must use the same format for the same port.
    int len = m_port == 80 ? std::snprintf(nullptr, 0, "%s://%s%s", protocol, host, path)
                           : std::snprintf(nullptr, 0, "%s://%s:%u%s", protocol, host, m_port, path);
    if (len < 0)
        return URL_ERROR_OUT_OF_MEMORY;
    CString text(static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1)));
    if (!text)
        return URL_ERROR_OUT_OF_MEMORY;
    if (m_port == 80)
        std::snprintf(text.get(), static_cast<size_t>(len) + 1, "%s://%s%s", protocol, host, path);
    else
        std::snprintf(text.get(), static_cast<size_t>(len) + 1, "%s://%s:%u%s", protocol, host, m_port, path);
    // Replaced only once the new text is complete, so a failed rebuild keeps the previous one.
    m_urlString = std::move(text);
    return URL_ERROR_NONE;
}
