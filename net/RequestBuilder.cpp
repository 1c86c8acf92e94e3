#include "net/RequestBuilder.h"

namespace {

// A CR or LF inside a header would end its line early and start another one.
bool fitsOneLine(const std::string& text)
{
    for (unsigned char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

} // namespace

void RequestBuilder::addHeader(std::string name, std::string value)
{
    // Stored unchecked; build reports a bad header later.
    m_extra.emplace_back(std::move(name), std::move(value));
}

RequestBuilder::Outcome RequestBuilder::build(const char* target, const char* host, std::string* request) const
{
    request->clear();
    // The version is compared for equality with the three values it may be.
    if (m_version == 0.9f) {
        if (m_headOnly || m_post)
            return Outcome::HeadWithoutHeaders;
        *request = std::string("GET ") + target + "\r\n";
        return Outcome::Ok;
    }
    if (m_version != 1.0f && m_version != 1.1f)
        return Outcome::UnsupportedVersion;
    for (const auto& header : m_extra)
        if (header.first.empty() || header.first.find(':') != std::string::npos || !fitsOneLine(header.first)
            || !fitsOneLine(header.second))
            return Outcome::BadHeader;
    if (m_post && !fitsOneLine(m_type))
        return Outcome::BadHeader;
    // 1.1 sends the same 1.0 request: this client reads until close.
    std::string text = m_post ? "POST " : m_headOnly ? "HEAD "
                                                     : "GET ";
    text += target;
    text += " HTTP/1.0\r\nHost: ";
    text += host;
    text += "\r\nPragma: no-cache\r\n";
    for (const auto& header : m_extra) {
        text += header.first;
        text += ": ";
        text += header.second;
        text += "\r\n";
    }
    if (m_post) {
        text += "Content-Type: " + m_type + "\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
        text += m_body;
    } else {
        text += "\r\n";
    }
    *request = std::move(text);
    return Outcome::Ok;
}
