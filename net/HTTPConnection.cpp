#include "net/HTTPConnection.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "net/HeaderEnd.h"
#include "net/NameLookup.h"
#include "net/ReceiveBuffer.h"
#include "net/RequestBuilder.h"
#include "net/Transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>

std::atomic<int> HTTPConnection::iDownloadTimeout { 30 };

const char* const HTTPConnection::apszErrorMessage[17] = {
    "None",
    "Internal error - invalid argument",
    "Bad URL format",
    "Out of memory",
    "HTTP Content Separator Missing",
    "Unsupported URL protocol",
    "Winsock startup failed",
    "Could not find specified address",
    "Could not create a socket",
    "Could not connect",
    "Unsupported HTTP version",
    "Problem sending",
    "Problem receiving",
    "File open failed",
    "Unsupported operation",
    "Content truncated",
    "Grew tired waiting for data",
};

namespace {

// Receives in a row, without a wait for data, between two looks at the
// clock; reading it after every receive was a measurable share of a large
// download.
const int kReceivesPerClockCheck = 64;

// Spaces and control bytes in a host or path would split or add request
// lines (a CR LF from a catalogue line becomes a header of ours).
bool safeInRequest(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    return true;
}

// The whole response's size a complete header block announces (header
// block, separator and Content-Length bytes, at most limit), or 0 without a
// Content-Length. Only sizes the receive buffer: the received bytes decide
// the result.
std::size_t declaredResponseSize(const char* data, const char* end, std::size_t sepLen, std::size_t limit)
{
    static const char kName[] = "content-length:";
    const std::size_t nameLen = sizeof kName - 1;
    for (const char* line = data; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* lineEnd = next ? next : end;
        if (static_cast<std::size_t>(lineEnd - line) > nameLen && strncasecmp(line, kName, nameLen) == 0) {
            const char* p = line + nameLen;
            while (p < lineEnd && (*p == ' ' || *p == '\t'))
                ++p;
            std::size_t body = 0;
            bool digits = false;
            for (; p < lineEnd && *p >= '0' && *p <= '9' && body <= limit; ++p) {
                body = body * 10 + static_cast<std::size_t>(*p - '0');
                digits = true;
            }
            return digits ? std::min(static_cast<std::size_t>(end - data) + sepLen + body, limit) : 0;
        }
        line = lineEnd + 1;
    }
    return 0;
}

} // namespace

bool parseContentLength(const char* text, std::size_t* value)
{
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::size_t n = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Past the largest response we take, the exact value no longer matters.
        if (n <= HTTPConnection::kMaxResponseBytes)
            n = n * 10 + static_cast<std::size_t>(*p - '0');
        digits = true;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!digits || *p != '\0')
        return false;
    *value = n;
    return true;
}

HTTPConnection::HTTPConnection(const char* url, const char* proxyHost, unsigned int proxyPort,
                               float httpVersion, Http_Error_Code* err)
{
    if (!url || !err) {
        if (err)
            *err = HTTP_ERROR_INVALID_ARGUMENT;
        return;
    }
    *err = HTTP_ERROR_NONE;
    if (proxyHost && *proxyHost) {
        m_proxyHost = copyString(proxyHost);
        if (!m_proxyHost) {
            *err = HTTP_ERROR_OUT_OF_MEMORY;
            return;
        }
        m_proxyPort = proxyPort;
    }
    Url_Error_Code urlErr = URL_ERROR_NONE;
    auto parsed = std::make_unique<URL>(url, &urlErr);
    if (urlErr != URL_ERROR_NONE || !safeInRequest(parsed->getHost()) || !safeInRequest(parsed->getPath())) {
        *err = HTTP_ERROR_BAD_URL;
        return;
    }
    m_url = std::move(parsed);
    m_httpVersion = httpVersion;
}

const char* HTTPConnection::getErrorMessage(Http_Error_Code code)
{
    if (code < 0 || code > HTTP_ERROR_TIMEOUT)
        return "Unknown error";
    return apszErrorMessage[code];
}

void HTTPConnection::startClock()
{
    m_start = std::chrono::steady_clock::now();
    m_timeoutSeconds = iDownloadTimeout.load();
    m_started = true;
}

int HTTPConnection::retrieve(Http_Error_Code* err)
{
    if (!err)
        return 1;
    *err = HTTP_ERROR_NONE;
    startClock();
    m_headerText.reset();
    m_response.release();
    m_contentOffset = 0;
    m_contentLength = 0;
    m_headers.clear();
    m_headerCount = 0;

    if (!m_url) {
        *err = HTTP_ERROR_BAD_URL;
        return 1;
    }
    if (std::strcmp(m_url->getProtocol(), "http") != 0) {
        *err = HTTP_ERROR_UNSUPPORTED_PROTOCOL;
        return 1;
    }

    const char* targetHost = m_proxyHost ? m_proxyHost.get() : m_url->getHost();
    unsigned int targetPort = m_proxyHost ? m_proxyPort : m_url->getPort();
    // The name lookup shares the download's time budget with the rest.
    Deadline deadline = m_start + std::chrono::seconds(m_timeoutSeconds);
    std::vector<HostAddress> addresses;
    if (lookUpHost(targetHost, deadline, &addresses) == LookupOutcome::TimedOut)
        Log::write("** Name lookup did not complete within the download timeout");
    // The connection is made over IPv4: the first IPv4 address.
    auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const HostAddress& a) { return a.family() == AF_INET; });
    if (v4 == addresses.end()) {
        *err = HTTP_ERROR_ADDRESS;
        return 1;
    }
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(&v4->address)->sin_addr.s_addr;
    SocketHandle sock(openStreamSocket());
    if (sock.get() < 0) {
        *err = HTTP_ERROR_SOCKET;
        return 1;
    }
    switch (connectBefore(sock.get(), address, static_cast<std::uint16_t>(targetPort & 0xffff), deadline)) {
    case ConnectOutcome::Connected:
        break;
    case ConnectOutcome::TimedOut:
        Log::write("** Connect did not complete within the download timeout");
        *err = HTTP_ERROR_TIMEOUT;
        return 1;
    case ConnectOutcome::Failed:
        *err = HTTP_ERROR_CONNECT;
        return 1;
    }

    const char* target = m_proxyHost ? m_url->getURLString() : m_url->getPath();
    RequestBuilder builder(m_httpVersion, m_headOnly);
    std::string request;
    switch (builder.build(target, m_url->getHost(), &request)) {
    case RequestBuilder::Outcome::Ok:
        break;
    case RequestBuilder::Outcome::HeadWithoutHeaders:
        *err = HTTP_ERROR_UNSUPPORTED_OPERATION;
        return 1;
    case RequestBuilder::Outcome::UnsupportedVersion:
        *err = HTTP_ERROR_VERSION;
        return 1;
    case RequestBuilder::Outcome::BadHeader:
        *err = HTTP_ERROR_BAD_URL;
        return 1;
    }

    PlainTransport transport(sock.get());
    *err = exchange(transport, request.data(), request.size());
    if (*err == HTTP_ERROR_NONE)
        *err = ParseHeaders();
    if (*err == HTTP_ERROR_NONE && !m_headOnly) {
        // A length that is no plain decimal number ("-1", "12abc") cannot
        // vouch for the body: the body is then taken as truncated.
        const char* declaredText = getHeaderValue("content-length");
        std::size_t declared = 0;
        if (declaredText && (!parseContentLength(declaredText, &declared) || declared != static_cast<std::size_t>(m_contentLength)))
            *err = HTTP_ERROR_TRUNCATED;
    }
    return *err != HTTP_ERROR_NONE;
}

Http_Error_Code HTTPConnection::SaveFromSocket(int socket, const char* request)
{
    if (!request)
        return HTTP_ERROR_INVALID_ARGUMENT;
    PlainTransport transport(socket);
    return exchange(transport, request, std::strlen(request));
}

Http_Error_Code HTTPConnection::exchange(Transport& transport, const char* request, std::size_t requestLen)
{
    if (!m_started)
        startClock();
    Deadline deadline = m_start + std::chrono::seconds(m_timeoutSeconds);
    switch (transport.sendAll(request, requestLen, deadline)) {
    case TransportStatus::Ok:
        break;
    case TransportStatus::TimedOut:
        return HTTP_ERROR_TIMEOUT;
    default:
        return HTTP_ERROR_SEND;
    }

    ReceiveBuffer buffer(kMaxResponseBytes);
    if (!buffer.start())
        return HTTP_ERROR_OUT_OF_MEMORY;
    Http_Error_Code result = HTTP_ERROR_NONE;
    bool peerClosed = false;
    bool receiveFailed = false;
    int receivesUnchecked = 0;
    // A large body announced by Content-Length goes straight to a block of
    // its size, rather than filling the heap and being copied out of it.
    bool sizeHintChecked = m_httpVersion == 0.9f || m_headOnly;
    char line[160];

    auto timedOut = [&] {
        long elapsed = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_start).count());
        std::snprintf(line, sizeof line, "** Download time of %ld seconds has exceeded the timeout of %d seconds",
                      elapsed, m_timeoutSeconds);
        Log::write(line);
        result = HTTP_ERROR_TIMEOUT;
    };

    for (;;) {
        std::size_t got = 0;
        bool waited = false;
        int code = 0;
        TransportStatus status = transport.receive(buffer.freeSpace(), buffer.room(iDownloadChunkSize), deadline,
                                                   &got, &waited, &code);
        if (status == TransportStatus::TimedOut) {
            timedOut();
            break;
        }
        if (status == TransportStatus::Failed) {
            std::snprintf(line, sizeof line, "Error on recv: %d", code);
            Log::write(line);
            receiveFailed = true;
            break;
        }
        if (status == TransportStatus::Closed) {
            peerClosed = true;
            break;
        }
        std::size_t total = buffer.total() + got;
        if (Log::bEnabled) {
            std::snprintf(line, sizeof line, "Received %6d bytes, %6d current total", static_cast<int>(got),
                          static_cast<int>(total));
            Log::write(line);
        }
        // An endless stream ends here rather than holding its download slot
        // until the peer gives up. Bytes already queued come in
        // microseconds and any wait reads the clock afterwards, so the
        // clock is read only after a wait or every kReceivesPerClockCheck.
        if (waited || ++receivesUnchecked >= kReceivesPerClockCheck) {
            receivesUnchecked = 0;
            if (std::chrono::steady_clock::now() - m_start > std::chrono::seconds(m_timeoutSeconds)) {
                timedOut();
                break;
            }
        }
        if (!sizeHintChecked) {
            // The header block normally comes whole in the first receive;
            // one that does not fit the first buffer gives no hint.
            std::size_t sepLen = 0;
            const char* end = findHeaderEnd(buffer.data(), total, &sepLen);
            sizeHintChecked = end || total >= ReceiveBuffer::kInitialSize;
            if (end) {
                std::size_t declared = declaredResponseSize(buffer.data(), end, sepLen, kMaxResponseBytes + 1);
                if (declared != 0)
                    buffer.expectTotal(declared);
            }
        }
        ReceiveBuffer::Outcome grown = buffer.added(got);
        if (grown != ReceiveBuffer::Outcome::Ok) {
            result = HTTP_ERROR_OUT_OF_MEMORY;
            break;
        }
    }

    if (result == HTTP_ERROR_NONE && receiveFailed)
        result = HTTP_ERROR_RECEIVE;
    if (result == HTTP_ERROR_NONE && peerClosed)
        result = splitResponse(buffer);
    return result;
}

// Keeps the received bytes as they are: the content is their tail, so a
// large body is neither copied nor moved.
Http_Error_Code HTTPConnection::splitResponse(ReceiveBuffer& received)
{
    std::size_t total = received.total();
    std::size_t bodyStart = 0;
    if (m_httpVersion != 0.9f) {
        std::size_t sepLen = 0;
        const char* found = findHeaderEnd(received.data(), total, &sepLen);
        if (!found)
            return HTTP_ERROR_NO_SEPARATOR;
        std::size_t headLen = static_cast<std::size_t>(found - received.data());
        m_headerText = copyString(received.data(), headLen);
        if (!m_headerText)
            return HTTP_ERROR_OUT_OF_MEMORY;
        bodyStart = headLen + sepLen;
    }
    m_response = received.takeTerminated();
    m_contentOffset = bodyStart;
    m_contentLength = static_cast<int>(total - bodyStart);
    return HTTP_ERROR_NONE;
}

Http_Error_Code HTTPConnection::ParseHeaders()
{
    if (!m_headerText)
        return HTTP_ERROR_NONE;
    CString copy = copyString(m_headerText.get());
    if (!copy)
        return HTTP_ERROR_OUT_OF_MEMORY;
    char* state = nullptr;
    for (char* line = strtok_r(copy.get(), "\r\n", &state); line; line = strtok_r(nullptr, "\r\n", &state)) {
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        CString name = copyString(line, static_cast<std::size_t>(colon - line));
        // The value starts two characters after the colon, past the usual
        // ": "; a line ending at or just after the colon has an empty value.
        CString value = std::strlen(colon) <= 2 ? copyString("") : copyString(colon + 2);
        if (!name || !value)
            return HTTP_ERROR_OUT_OF_MEMORY;
        for (char* c = name.get(); *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        try {
            m_headers.emplace_back(std::move(name), std::move(value));
        } catch (...) {
            return HTTP_ERROR_OUT_OF_MEMORY;
        }
        m_headerCount = static_cast<int>(m_headers.size());
    }
    return HTTP_ERROR_NONE;
}

const char* HTTPConnection::getHeaderValue(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& entry : m_headers)
        if (std::strcmp(entry.first.get(), name) == 0)
            return entry.second.get();
    return nullptr;
}

long HTTPConnection::getNumericalHeaderValue(const char* name) const
{
    const char* value = getHeaderValue(name);
    if (!value)
        return -1;
    return std::strtol(value, nullptr, 10);
}

int HTTPConnection::saveContentInFile(const char* path, Http_Error_Code* err)
{
    if (!path || !err) {
        if (err)
            *err = HTTP_ERROR_INVALID_ARGUMENT;
        return 1;
    }
    *err = HTTP_ERROR_NONE;
    // Written beside the file and renamed over it once complete: a full
    // disk or a failed write leaves the earlier picture whole, and a
    // reader never sees half of one.
    std::size_t len = getContent() && m_contentLength > 0 ? static_cast<std::size_t>(m_contentLength) : 0;
    if (!atomicfile::writeWhole(path, getContent() ? getContent() : "", len, atomicfile::Durability::Cached)) {
        char line[600];
        std::snprintf(line, sizeof line, "** Could not store %s: %s", path, std::strerror(errno));
        Log::write(line);
        *err = HTTP_ERROR_FILE;
        return 1;
    }
    return 0;
}
