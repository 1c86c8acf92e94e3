// One HTTP/1.0 (or HTTP/0.9) fetch of an http:// or https:// URL on fresh
// TCP connections, optionally through a proxy (http only): redirects are
// followed (at most kMaxRedirects), a URL's user-info signs in (Basic or
// Digest) when the server asks, and an MJPEG stream is read up to its first
// whole picture. The final response's header block, header table and body
// stay in memory until the object goes. Construct, retrieve(), then read
// headers and save the content; one object per request and per thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "net/ByteBlock.h"
#include "net/CString.h"
#include "net/TcpSocket.h"
#include "net/WebAddress.h"

#include <memory>
#include <string>

class ReceiveBuffer;
class Transport;

enum Http_Error_Code {
    HTTP_ERROR_NONE = 0,
    HTTP_ERROR_INVALID_ARGUMENT = 1,
    HTTP_ERROR_BAD_URL = 2, // unparsable URL, or one that would alter the request
    HTTP_ERROR_OUT_OF_MEMORY = 3, // also: response larger than kMaxResponseBytes
    HTTP_ERROR_NO_SEPARATOR = 4,
    HTTP_ERROR_UNSUPPORTED_PROTOCOL = 5,
    HTTP_ERROR_WINSOCK = 6, // never produced here; keeps the numbering
    HTTP_ERROR_ADDRESS = 7,
    HTTP_ERROR_SOCKET = 8,
    HTTP_ERROR_CONNECT = 9,
    HTTP_ERROR_VERSION = 10,
    HTTP_ERROR_SEND = 11,
    HTTP_ERROR_RECEIVE = 12,
    HTTP_ERROR_FILE = 13, // content file cannot be created or fully written
    HTTP_ERROR_UNSUPPORTED_OPERATION = 14,
    HTTP_ERROR_TRUNCATED = 15, // body length differs from Content-Length
    HTTP_ERROR_TIMEOUT = 16, // took longer than iDownloadTimeout, connect included
    // TLS: each says what to fix (the camera's certificate, the trusted
    // certificates file, the pin in the URL).
    HTTP_ERROR_TLS_HANDSHAKE = 17,
    HTTP_ERROR_CERT_UNTRUSTED = 18,
    HTTP_ERROR_CERT_WRONG_HOST = 19,
    HTTP_ERROR_CERT_EXPIRED = 20,
    HTTP_ERROR_CERT_NOT_YET_VALID = 21, // also: the box's clock is wrong
    HTTP_ERROR_PIN_MISMATCH = 22,
    HTTP_ERROR_CA_FILE = 23, // VISTARO_CA_FILE / the stored setting names no readable PEM file
    HTTP_ERROR_TOO_MANY_REDIRECTS = 24,
    HTTP_ERROR_REDIRECT_LOOP = 25,
    HTTP_ERROR_BAD_REDIRECT = 26, // to file://, another scheme, or https to http where not allowed
    HTTP_ERROR_SIGN_IN_REFUSED = 27, // credentials sent and refused: not retried
    HTTP_ERROR_SIGN_IN_UNSUPPORTED = 28, // a challenge we cannot answer
    HTTP_ERROR_HEADER_TOO_LARGE = 29,
    HTTP_ERROR_BAD_MULTIPART = 30, // an MJPEG stream we cannot read
    HTTP_ERROR_COUNT
};

// Reads a Content-Length value: a non-negative decimal number, blanks around
// it allowed. False for anything else ("-1", "+5", "12abc", empty). Values
// beyond kMaxResponseBytes come back as some larger number.
bool parseContentLength(const char* text, std::size_t* value);

class HTTPConnection {
public:
    static constexpr int iDownloadChunkSize = 2048; // most bytes asked of one receive
    // Seconds one retrieve() may take from its start, 30. Tests lower it.
    static std::atomic<int> iDownloadTimeout;
    // A response beyond this many bytes (an endless stream, a hostile peer)
    // ends the receive with HTTP_ERROR_OUT_OF_MEMORY.
    static constexpr std::size_t kMaxResponseBytes = 32u * 1024 * 1024;
    static constexpr int kMaxRedirects = 5;
    // A header block (or an MJPEG part header) beyond this many bytes ends
    // the receive with HTTP_ERROR_HEADER_TOO_LARGE.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static const char* const apszErrorMessage[HTTP_ERROR_COUNT];

    // No network traffic. proxyHost null or empty: no proxy.
    HTTPConnection(const char* url, const char* proxyHost, unsigned int proxyPort, float httpVersion,
                   Http_Error_Code* err);
    ~HTTPConnection() = default;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Performs the request. Non-zero on failure, with the code in *err.
    int retrieve(Http_Error_Code* err);
    // Replaces the file at path with the body, whole or not at all (a
    // temporary file beside it, renamed over it once complete). Non-zero on
    // failure, with the code in *err; the file is then untouched.
    int saveContentInFile(const char* path, Http_Error_Code* err);

    // Value of the first header whose lower-cased name equals name, or null.
    const char* getHeaderValue(const char* name) const;
    // That value read as a number (leading digits), or -1 when absent.
    long getNumericalHeaderValue(const char* name) const;
    static const char* getErrorMessage(Http_Error_Code code);

    // The steps of retrieve(): receive the whole response from a connected
    // socket after sending request, and parse the header block.
    Http_Error_Code SaveFromSocket(int socket, const char* request);
    Http_Error_Code ParseHeaders();

    void setHeadOnly(bool headOnly) { m_headOnly = headOnly; }
    // Whether a redirect from https may lead to plain http (cameras: yes;
    // update lists: no, the default).
    void setAllowHttpsToHttp(bool allow) { m_allowHttpsToHttp = allow; }
    // A header line added to every request (If-Modified-Since, ...).
    void addRequestHeader(std::string name, std::string value);
    // Seconds the next retrieve() may take, in place of iDownloadTimeout
    // (a fetch that is one step of a longer download); 0 puts it back.
    void setTimeoutSeconds(int seconds) { m_timeoutOverride = seconds; }
    // Sends a POST with this body (a SOAP call) in place of the GET. A
    // redirect of a POST is not followed: its reply is the final one.
    void setPostBody(std::string contentType, std::string body);
    // Most bytes the response may have, in place of kMaxResponseBytes (a
    // small reply expected); anything larger ends with HTTP_ERROR_OUT_OF_MEMORY.
    void setMaxResponseBytes(std::size_t bytes) { m_maxResponseBytes = bytes ? std::min(bytes, kMaxResponseBytes) : kMaxResponseBytes; }

    // The final response's status code, or -1 (HTTP/0.9, no status line).
    int getStatusCode() const { return m_status; }
    // "HTTP 404 Not Found": the status line without the version.
    std::string getStatusText() const;
    // The URL the final response came from, user-info masked.
    std::string getFinalURL() const;
    // The same address as the connection used it, user-info included:
    // what links in the response are resolved against.
    const WebAddress& getFinalAddress() const { return m_final; }
    const char* getHeaderText() const { return m_headerText.get(); }
    // Body bytes followed by one NUL; null before a successful receive.
    const char* getContent() const { return m_response ? m_response.data() + m_contentOffset : nullptr; }
    int getContentLength() const { return m_contentLength; }
    int getHeaderCount() const { return m_headerCount; }

private:
    // One request on a fresh connection to address (or the proxy).
    Http_Error_Code fetchOnce(const WebAddress& address, const std::string& authorization);
    // Sends the request and receives the whole response over transport.
    Http_Error_Code exchange(Transport& transport, const char* request, std::size_t requestLen);
    Http_Error_Code finishResponse();
    void clearResponse();
    std::vector<std::string> headerValues(const char* name) const;
    // bodyLength: the decoded length of a chunked body (npos: all that came).
    Http_Error_Code splitResponse(ReceiveBuffer& received, std::size_t bodyLength);
    void startClock();

    bool m_headOnly = false;
    CString m_proxyHost;
    CString m_headerText;
    // The whole response as received; the content is its tail from
    // m_contentOffset, so the body is never copied.
    ByteBlock m_response;
    std::size_t m_contentOffset = 0;
    float m_httpVersion = 1.0f;
    std::vector<std::pair<CString, CString>> m_headers;
    unsigned int m_proxyPort = 0;
    int m_headerCount = 0;
    int m_contentLength = 0;
    std::unique_ptr<WebAddress> m_url;
    WebAddress m_final;
    std::vector<std::pair<std::string, std::string>> m_extraHeaders;
    bool m_allowHttpsToHttp = false;
    bool m_post = false;
    std::string m_postType;
    std::string m_postBody;
    std::size_t m_maxResponseBytes = kMaxResponseBytes;
    bool m_multipart = false;
    bool m_chunked = false;
    int m_status = -1;
    // Set by retrieve() so that connect and receive share one time budget.
    std::chrono::steady_clock::time_point m_start {};
    int m_timeoutSeconds = 0;
    int m_timeoutOverride = 0;
    bool m_started = false;
};
