// One HTTP/1.0 (or HTTP/0.9) request on a fresh TCP connection, optionally
// through a proxy. The response's header block, header table and body stay
// in memory until the object goes. Construct, retrieve(), then read headers
// and save the content; one object per request and per thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "net/ByteBlock.h"
#include "net/CString.h"
#include "net/TcpSocket.h"
#include "net/URL.h"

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
    static const char* const apszErrorMessage[17];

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
    const char* getHeaderText() const { return m_headerText.get(); }
    // Body bytes followed by one NUL; null before a successful receive.
    const char* getContent() const { return m_response ? m_response.data() + m_contentOffset : nullptr; }
    int getContentLength() const { return m_contentLength; }
    int getHeaderCount() const { return m_headerCount; }

private:
    // Sends the request and receives the whole response over transport.
    Http_Error_Code exchange(Transport& transport, const char* request, std::size_t requestLen);
    Http_Error_Code splitResponse(ReceiveBuffer& received);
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
    std::unique_ptr<URL> m_url;
    // Set by retrieve() so that connect and receive share one time budget.
    std::chrono::steady_clock::time_point m_start {};
    int m_timeoutSeconds = 0;
    bool m_started = false;
};
