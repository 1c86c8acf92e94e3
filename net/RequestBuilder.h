// The text of one request, built without a socket: "GET target\r\n" for
// HTTP/0.9; for 1.0 and 1.1 an HTTP/1.0 request line, the Host line (the
// host alone, without a port), "Pragma: no-cache", then any extra header
// lines in the order they were added, and the blank line.
#pragma once

#include <string>
#include <utility>
#include <vector>

class RequestBuilder {
public:
    enum class Outcome {
        Ok,
        UnsupportedVersion, // not 0.9, 1.0 or 1.1
        HeadWithoutHeaders, // HEAD asked of HTTP/0.9
        BadHeader, // a name or value that would split or add lines
    };

    RequestBuilder(float httpVersion, bool headOnly)
        : m_version(httpVersion)
        , m_headOnly(headOnly)
    {
    }

    // An extra header line ("Name: value"), such as Authorization or
    // If-Modified-Since. Ignored for HTTP/0.9, which has no header lines.
    void addHeader(std::string name, std::string value);

    // Makes the request a POST carrying body, with its Content-Type and
    // Content-Length lines (HTTP/1.0 and 1.1 only).
    void setBody(std::string contentType, std::string body)
    {
        m_post = true;
        m_type = std::move(contentType);
        m_body = std::move(body);
    }

    // The request for target (path, or the whole URL through a proxy) on
    // host; *request is left empty unless the outcome is Ok.
    Outcome build(const char* target, const char* host, std::string* request) const;

private:
    float m_version;
    bool m_headOnly;
    std::vector<std::pair<std::string, std::string>> m_extra;
    bool m_post = false;
    std::string m_type;
    std::string m_body;
};
