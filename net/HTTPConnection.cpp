#include "net/HTTPConnection.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "net/ChunkedBody.h"
#include "net/HeaderEnd.h"
#include "net/MultipartPart.h"
#include "net/NameLookup.h"
#include "net/ReceiveBuffer.h"
#include "net/RequestBuilder.h"
#include "net/SignIn.h"
#include "net/TlsTransport.h"
#include "net/Transport.h"
#include "net/UrlMask.h"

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

// In seconds. startClock() reads it once per download, so a change from another thread affects
// later downloads, not the one under way.
std::atomic<int> HTTPConnection::iDownloadTimeout { 30 };

// Indexed directly by Http_Error_Code, so the order here must follow the enum. A new code needs
// its text at the same position; too few entries would leave null pointers at the end.
const char* const HTTPConnection::apszErrorMessage[HTTP_ERROR_COUNT] = {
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
    "TLS handshake failed",
    "Certificate not trusted",
    "Certificate is for another host name",
    "Certificate expired",
    "Certificate not yet valid",
    "Certificate key does not match the pinned key",
    "Trusted certificates file cannot be read",
    "Too many redirects",
    "Redirect loop",
    "Redirect to an unsupported location",
    "Sign-in refused: wrong user name or password",
    "Unsupported sign-in method",
    "HTTP header too large",
    "MJPEG stream not understood",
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
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 text, pass; as signed values
    // they would be negative and fall under the 0x20 test.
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
    // Walks line by line with memchr bounded by end, since the received bytes are not treated as a
    // C string. Without a further newline, line becomes end + 1 and the loop stops.
    for (const char* line = data; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* lineEnd = next ? next : end;
        // The length test comes first so that the name comparison never reads beyond the line. It
        // is strict: a line with nothing after the colon is passed over.
        if (static_cast<std::size_t>(lineEnd - line) > nameLen && strncasecmp(line, kName, nameLen) == 0) {
            const char* p = line + nameLen;
            while (p < lineEnd && (*p == ' ' || *p == '\t'))
                ++p;
            std::size_t body = 0;
            bool digits = false;
            // The body <= limit test stops the loop before the number can overflow; the sum below
            // is then cut to limit anyway.
            for (; p < lineEnd && *p >= '0' && *p <= '9' && body <= limit; ++p) {
                body = body * 10 + static_cast<std::size_t>(*p - '0');
                digits = true;
            }
            // With a header block of 200 bytes, a separator of 4 and "Content-Length: 5000" the
            // result is 5204, provided limit is not smaller. The first matching line decides, even
            // when it holds no digits.
            return digits ? std::min(static_cast<std::size_t>(end - data) + sepLen + body, limit) : 0;
        }
        line = lineEnd + 1;
    }
    return 0;
}

// The value of the first header line named name ("content-type:", lower
// case, colon included) in data up to end, trimmed; empty when absent.
std::string headerLineValue(const char* data, const char* end, const char* name)
{
    const std::size_t nameLen = std::strlen(name);
    for (const char* line = data; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* lineEnd = next ? next : end;
        if (static_cast<std::size_t>(lineEnd - line) >= nameLen && strncasecmp(line, name, nameLen) == 0) {
            const char* p = line + nameLen;
            while (p < lineEnd && (*p == ' ' || *p == '\t'))
                ++p;
            const char* q = lineEnd;
            // Lines are split at '\n' alone, so the '\r' of a CR LF ending is still attached and
            // has to be trimmed with the blanks.
            while (q > p && (q[-1] == '\r' || q[-1] == ' ' || q[-1] == '\t'))
                --q;
            return std::string(p, static_cast<std::size_t>(q - p));
        }
        line = lineEnd + 1;
    }
    return "";
}

} // namespace

// Accepts blanks, decimal digits and blanks again, and nothing else up to the NUL: " 1200 " gives
// 1200, while "-1", "12abc" and an empty text return false. On failure *value is left as it was.
bool parseContentLength(const char* text, std::size_t* value)
{
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::size_t n = 0;
    bool digits = false;
    // Once n has passed the limit it stays put while the remaining digits are still consumed. A
    // very long number therefore cannot wrap round to a small, plausible one, and the check for
    // trailing characters still works.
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

// Errors are reported through err, as a constructor returns nothing. m_url is set only at the very
// end, so after any failure it stays null and a later retrieve() answers with HTTP_ERROR_BAD_URL
// instead of using a half-built object.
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
    auto parsed = std::make_unique<WebAddress>();
    // Host and path are checked after parsing because both are later written into the request
    // text.
    if (!parseWebAddress(url, parsed.get()) || !safeInRequest(parsed->host.c_str()) || !safeInRequest(parsed->path.c_str())) {
        *err = HTTP_ERROR_BAD_URL;
        return;
    }
    m_url = std::move(parsed);
    m_httpVersion = httpVersion;
}

// The range check guards the table lookup, so a code outside the enum, cast from an integer for
// example, gets a fixed text.
const char* HTTPConnection::getErrorMessage(Http_Error_Code code)
{
    if (code < 0 || code >= HTTP_ERROR_COUNT)
        return "Unknown error";
    return apszErrorMessage[code];
}

void HTTPConnection::setPostBody(std::string contentType, std::string body)
{
    m_post = true;
    m_postType = std::move(contentType);
    m_postBody = std::move(body);
}

// Fixes the start time and the limit for the whole download. A positive m_timeoutOverride wins
// over the shared default; zero or a negative value means the default applies.
void HTTPConnection::startClock()
{
    m_start = std::chrono::steady_clock::now();
    m_timeoutSeconds = m_timeoutOverride > 0 ? m_timeoutOverride : iDownloadTimeout.load();
    m_started = true;
}

// Resets everything that describes a response but leaves the clock, the URL and the request
// settings alone, because retrieve() calls this before each hop. Pointers handed out by
// getHeaderValue() are invalid afterwards.
void HTTPConnection::clearResponse()
{
    m_headerText.reset();
    m_response.release();
    m_contentOffset = 0;
    m_contentLength = 0;
    m_headers.clear();
    m_headerCount = 0;
    m_multipart = false;
    m_chunked = false;
    m_status = -1;
}

// Extra headers survive clearResponse() and go out with each request of the download, redirected
// hops included.
void HTTPConnection::addRequestHeader(std::string name, std::string value)
{
    m_extraHeaders.emplace_back(std::move(name), std::move(value));
}

// Turns a first line "HTTP/1.0 404 Not Found" into "HTTP 404 Not Found" by dropping everything up
// to the first space. The text comes from the server, so it is cut to 80 characters and bytes
// outside printable ASCII become '?', which keeps control codes out of logs and messages.
std::string HTTPConnection::getStatusText() const
{
    if (!m_headerText)
        return "no HTTP status";
    const char* text = m_headerText.get();
    std::size_t lineLen = std::strcspn(text, "\r\n");
    std::string line(text, lineLen);
    std::size_t space = line.find(' ');
    std::string rest = space == std::string::npos ? line : line.substr(space + 1);
    std::string shown = "HTTP ";
    for (unsigned char c : rest.substr(0, 80))
        shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    return shown;
}

// The address may carry a user name and password, so it passes through maskUserInfo() before
// anyone sees it.
std::string HTTPConnection::getFinalURL() const
{
    return maskUserInfo(m_final.rebuilt().c_str());
}

// Unlike getHeaderValue(), which stops at the first match, this collects repeated headers in order
// of arrival. retrieve() needs that for sign-in, where a server may send one www-authenticate line
// per method. The name must be lower case, as ParseHeaders() stores it.
std::vector<std::string> HTTPConnection::headerValues(const char* name) const
{
    std::vector<std::string> values;
    for (const auto& entry : m_headers)
        if (std::strcmp(entry.first.get(), name) == 0)
            values.emplace_back(entry.second.get());
    return values;
}

namespace {

// Lists just the codes retrieve() follows; others of the 3xx range, such as 300 and 304, are
// handed to the caller as ordinary responses.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Both version numbers are matched but not stored, so sscanf counts one conversion on success.
// Anything else, including null text as with HTTP 0.9, gives -1.
int statusOf(const char* headerText)
{
    int status = -1;
    if (!headerText || std::sscanf(headerText, "HTTP/%*d.%*d %d", &status) != 1)
        return -1;
    return status;
}

// The host is compared without regard to case, as host names are; scheme and port must be equal.
bool sameOrigin(const WebAddress& a, const WebAddress& b)
{
    return a.scheme == b.scheme && strcasecmp(a.host.c_str(), b.host.c_str()) == 0 && a.port == b.port;
}

Http_Error_Code tlsError(TlsOutcome outcome)
{
    switch (outcome) {
    case TlsOutcome::Ok:
        return HTTP_ERROR_NONE;
    case TlsOutcome::HandshakeFailed:
        return HTTP_ERROR_TLS_HANDSHAKE;
    case TlsOutcome::Untrusted:
        return HTTP_ERROR_CERT_UNTRUSTED;
    case TlsOutcome::WrongHost:
        return HTTP_ERROR_CERT_WRONG_HOST;
    case TlsOutcome::Expired:
        return HTTP_ERROR_CERT_EXPIRED;
    case TlsOutcome::NotYetValid:
        return HTTP_ERROR_CERT_NOT_YET_VALID;
    case TlsOutcome::PinMismatch:
        return HTTP_ERROR_PIN_MISMATCH;
    case TlsOutcome::CaFileUnreadable:
        return HTTP_ERROR_CA_FILE;
    case TlsOutcome::TimedOut:
        return HTTP_ERROR_TIMEOUT;
    case TlsOutcome::LibraryMissing:
        return HTTP_ERROR_TLS_HANDSHAKE;
    }
    return HTTP_ERROR_TLS_HANDSHAKE;
}

} // namespace

int HTTPConnection::retrieve(Http_Error_Code* err)
{
    if (!err)
        return 1;
    *err = HTTP_ERROR_NONE;
    startClock();
    clearResponse();
    if (!m_url) {
        *err = HTTP_ERROR_BAD_URL;
        return 1;
    }
    m_final = *m_url;
    if (m_url->scheme != "http" && m_url->scheme != "https") {
        *err = HTTP_ERROR_UNSUPPORTED_PROTOCOL;
        return 1;
    }

    // Every hop, sign-in retry included, shares the one time budget.
    WebAddress current = *m_url;
    std::vector<std::string> visited { current.rebuilt() };
    int redirects = 0;
    // Basic goes with the first request only over TLS, where it is not
    // readable on the way; over plain http only when the camera asks.
    std::string authorization;
    if (current.hasUserInfo && current.scheme == "https")
        authorization = basicAuthorization(current.user, current.password);
    bool signInSent = !authorization.empty();
    bool digestSent = false;
    bool staleAnswered = false;
    char line[700];
    for (;;) {
        m_final = current;
        clearResponse();
        *err = fetchOnce(current, authorization);
        if (*err != HTTP_ERROR_NONE)
            return 1;
        m_status = statusOf(m_headerText.get());

        if (m_status == 401 && current.hasUserInfo) {
            DigestChallenge challenge;
            SignInScheme scheme = chooseSignIn(headerValues("www-authenticate"), &challenge);
            if (scheme == SignInScheme::Digest && (!digestSent || (challenge.stale && !staleAnswered))) {
                // A stale nonce is answered once more, with the fresh one.
                staleAnswered = digestSent;
                std::string target = m_proxyHost ? current.rebuilt() : current.path;
                std::string answer;
                switch (digestAuthorization(challenge, current.user, current.password, m_post ? "POST" : m_headOnly ? "HEAD"
                                                                                                                    : "GET",
                                            target, &answer)) {
                case DigestOutcome::Ok:
                    break;
                case DigestOutcome::UnknownAlgorithm:
                    std::snprintf(line, sizeof line, "** Sign-in: unknown digest algorithm \"%.60s\"", challenge.algorithm.c_str());
                    Log::write(line);
                    *err = HTTP_ERROR_SIGN_IN_UNSUPPORTED;
                    return 1;
                default:
                    Log::write("** Sign-in: digest challenge without nonce or qop=auth");
                    *err = HTTP_ERROR_SIGN_IN_UNSUPPORTED;
                    return 1;
                }
                signInSent = true;
                digestSent = true;
                authorization = answer;
                continue;
            }
            if (scheme == SignInScheme::Basic && authorization.rfind("Basic ", 0) != 0) {
                authorization = basicAuthorization(current.user, current.password);
                signInSent = true;
                continue;
            }
            if (scheme == SignInScheme::None && !signInSent) {
                Log::write("** Sign-in: the server asks for a method other than Basic or Digest");
                *err = HTTP_ERROR_SIGN_IN_UNSUPPORTED;
                return 1;
            }
            std::snprintf(line, sizeof line, "** Sign-in refused by %s", maskUserInfo(current.rebuilt().c_str()).c_str());
            Log::write(line);
            *err = HTTP_ERROR_SIGN_IN_REFUSED;
            return 1;
        }

        const char* location = getHeaderValue("location");
        if (isRedirect(m_status) && location && !m_headOnly && !m_post) {
            if (++redirects > kMaxRedirects) {
                *err = HTTP_ERROR_TOO_MANY_REDIRECTS;
                return 1;
            }
            std::string nextText = resolveLocation(current, location);
            WebAddress next;
            bool usable = parseWebAddress(nextText.c_str(), &next) && (next.scheme == "http" || next.scheme == "https")
                && safeInRequest(next.host.c_str()) && safeInRequest(next.path.c_str())
                && !(current.scheme == "https" && next.scheme == "http" && !m_allowHttpsToHttp)
                && !(m_proxyHost && next.scheme == "https");
            std::snprintf(line, sizeof line, "Redirect %d to %s", m_status, maskUserInfo(nextText.c_str()).c_str());
            Log::write(line);
            if (!usable) {
                *err = HTTP_ERROR_BAD_REDIRECT;
                return 1;
            }
            if (std::find(visited.begin(), visited.end(), next.rebuilt()) != visited.end()) {
                *err = HTTP_ERROR_REDIRECT_LOOP;
                return 1;
            }
            visited.push_back(next.rebuilt());
            // The credentials go along on the same server only.
            if (!next.hasUserInfo && current.hasUserInfo && strcasecmp(next.host.c_str(), current.host.c_str()) == 0
                && (next.port == current.port || sameOrigin(next, current))) {
                next.hasUserInfo = true;
                next.user = current.user;
                next.password = current.password;
            }
            if (next.pin.empty() && next.host == current.host && next.port == current.port)
                next.pin = current.pin;
            current = next;
            authorization.clear();
            if (current.hasUserInfo && current.scheme == "https")
                authorization = basicAuthorization(current.user, current.password);
            signInSent = !authorization.empty();
            digestSent = false;
            staleAnswered = false;
            continue;
        }
        break;
    }
    *err = finishResponse();
    return *err != HTTP_ERROR_NONE;
}

// Decides whether the body is complete. With "Content-Length: 1000" and 800 bytes received the
// result is HTTP_ERROR_TRUNCATED, and so it is with 1200. Without the header any length is
// accepted, since the end of the connection is then the only mark. HEAD has no body, and a
// multipart picture is only a part of the stream.
Http_Error_Code HTTPConnection::finishResponse()
{
    // A chunked body carries its own lengths; a Content-Length beside it
    // does not count.
    if (m_headOnly || m_multipart || m_chunked)
        return HTTP_ERROR_NONE;
    // A length that is no plain decimal number ("-1", "12abc") cannot vouch
    // for the body: the body is then taken as truncated.
    const char* declaredText = getHeaderValue("content-length");
    std::size_t declared = 0;
    if (declaredText && (!parseContentLength(declaredText, &declared) || declared != static_cast<std::size_t>(m_contentLength)))
        return HTTP_ERROR_TRUNCATED;
    return HTTP_ERROR_NONE;
}

Http_Error_Code HTTPConnection::fetchOnce(const WebAddress& address, const std::string& authorization)
{
    bool tls = address.scheme == "https";
    if (tls && m_proxyHost)
        return HTTP_ERROR_UNSUPPORTED_PROTOCOL; // no tunnelling through a proxy
    const char* targetHost = m_proxyHost ? m_proxyHost.get() : address.host.c_str();
    unsigned int targetPort = m_proxyHost ? m_proxyPort : address.port;
    // The name lookup shares the download's time budget with the rest.
    Deadline deadline = m_start + std::chrono::seconds(m_timeoutSeconds);
    std::vector<HostAddress> addresses;
    if (lookUpHost(targetHost, deadline, &addresses) == LookupOutcome::TimedOut)
        Log::write("** Name lookup did not complete within the download timeout");
    if (addresses.empty())
        return HTTP_ERROR_ADDRESS;

    // Each address in turn (IPv4 and IPv6 alike), until one connects or
    // the deadline passes.
    SocketHandle sock;
    bool timedOut = false;
    bool socketFailed = false;
    for (const HostAddress& a : addresses) {
        SocketHandle attempt(openStreamSocket(a.family()));
        if (attempt.get() < 0) {
            socketFailed = true;
            continue;
        }
        ConnectOutcome outcome = connectBefore(attempt.get(), a, static_cast<std::uint16_t>(targetPort & 0xffff), deadline);
        if (outcome == ConnectOutcome::Connected) {
            sock = std::move(attempt);
            break;
        }
        if (outcome == ConnectOutcome::TimedOut) {
            timedOut = true;
            break;
        }
    }
    if (sock.get() < 0) {
        if (timedOut) {
            Log::write("** Connect did not complete within the download timeout");
            return HTTP_ERROR_TIMEOUT;
        }
        return socketFailed && addresses.size() == 1 ? HTTP_ERROR_SOCKET : HTTP_ERROR_CONNECT;
    }

    std::string target = m_proxyHost ? address.rebuilt() : address.path;
    RequestBuilder builder(m_httpVersion, m_headOnly);
    if (!authorization.empty())
        builder.addHeader("Authorization", authorization);
    for (const auto& header : m_extraHeaders)
        builder.addHeader(header.first, header.second);
    if (m_post)
        builder.setBody(m_postType, m_postBody);
    std::string request;
    switch (builder.build(target.c_str(), address.hostText().c_str(), &request)) {
    case RequestBuilder::Outcome::Ok:
        break;
    case RequestBuilder::Outcome::HeadWithoutHeaders:
        return HTTP_ERROR_UNSUPPORTED_OPERATION;
    case RequestBuilder::Outcome::UnsupportedVersion:
        return HTTP_ERROR_VERSION;
    case RequestBuilder::Outcome::BadHeader:
        return HTTP_ERROR_BAD_URL;
    }

    Http_Error_Code result = HTTP_ERROR_NONE;
    if (tls) {
        TlsTransport transport(sock.get());
        std::string detail;
        TlsOutcome outcome = transport.handshake(address.host, address.pin, deadline, &detail);
        if (outcome != TlsOutcome::Ok) {
            char line[600];
            std::snprintf(line, sizeof line, "** TLS with %s failed: %s (%s)", address.hostText().c_str(),
                          getErrorMessage(tlsError(outcome)), detail.c_str());
            Log::write(line);
            return tlsError(outcome);
        }
        result = exchange(transport, request.data(), request.size());
    } else {
        PlainTransport transport(sock.get());
        result = exchange(transport, request.data(), request.size());
    }
    if (result == HTTP_ERROR_NONE)
        result = ParseHeaders();
    return result;
}

// Runs the exchange on a socket the caller has already connected, with a finished request text. It
// does not call ParseHeaders(), so the header text and content are filled in but the header list
// is not.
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

    ReceiveBuffer buffer(m_maxResponseBytes);
    if (!buffer.start())
        return HTTP_ERROR_OUT_OF_MEMORY;
    Http_Error_Code result = HTTP_ERROR_NONE;
    bool peerClosed = false;
    bool receiveFailed = false;
    int receivesUnchecked = 0;
    bool headerSeen = false;
    std::size_t bodyStart = 0;
    std::unique_ptr<MultipartPart> multipart;
    bool pictureFound = false;
    std::unique_ptr<ChunkedBody> chunked;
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
        ReceiveBuffer::Outcome grown = buffer.added(got);
        if (grown != ReceiveBuffer::Outcome::Ok) {
            result = HTTP_ERROR_OUT_OF_MEMORY;
            break;
        }
        if (!headerSeen && m_httpVersion != 0.9f) {
            std::size_t sepLen = 0;
            const char* end = findHeaderEnd(buffer.data(), total, &sepLen);
            if (end) {
                headerSeen = true;
                bodyStart = static_cast<std::size_t>(end - buffer.data()) + sepLen;
                // A large body announced by Content-Length goes straight to a
                // block of its size; a header block that does not fit the
                // first buffer gives no hint.
                if (!m_headOnly && bodyStart <= ReceiveBuffer::kInitialSize) {
                    std::size_t declared = declaredResponseSize(buffer.data(), end, sepLen, m_maxResponseBytes + 1);
                    if (declared != 0)
                        buffer.expectTotal(declared);
                    // The block may have moved: the header end with it.
                    end = buffer.data() + (bodyStart - sepLen);
                }
                std::string type = headerLineValue(buffer.data(), end, "content-type:");
                if (!m_headOnly && MultipartPart::isMultipart(type))
                    multipart = std::make_unique<MultipartPart>(type);
                std::string coding = headerLineValue(buffer.data(), end, "transfer-encoding:");
                if (!m_headOnly && strcasestr(coding.c_str(), "chunked"))
                    chunked = std::make_unique<ChunkedBody>();
            } else if (total > kMaxHeaderBytes) {
                std::snprintf(line, sizeof line, "** No end of the header block in the first %d bytes",
                              static_cast<int>(kMaxHeaderBytes));
                Log::write(line);
                result = HTTP_ERROR_HEADER_TOO_LARGE;
                break;
            }
        }
        std::size_t bodyBytes = headerSeen ? total - bodyStart : 0;
        if (chunked && headerSeen) {
            ChunkedBody::State state = chunked->decode(buffer.data() + bodyStart, total - bodyStart);
            bodyBytes = chunked->decoded();
            if (state == ChunkedBody::State::Bad) {
                Log::write("** Chunked body not understood");
                result = HTTP_ERROR_TRUNCATED;
                break;
            }
            if (state == ChunkedBody::State::Done && !multipart) {
                peerClosed = true; // the body is whole
                break;
            }
        }
        if (multipart && headerSeen) {
            MultipartPart::State state = multipart->scan(buffer.data() + bodyStart, bodyBytes);
            if (state == MultipartPart::State::Found) {
                pictureFound = true;
                break; // the rest of the stream is not read
            }
            if (state == MultipartPart::State::Bad) {
                std::snprintf(line, sizeof line, "** %s", multipart->problem());
                Log::write(line);
                result = HTTP_ERROR_BAD_MULTIPART;
                break;
            }
        }
    }

    std::size_t decodedBody = chunked ? chunked->decoded() : static_cast<std::size_t>(-1);
    if (result == HTTP_ERROR_NONE && pictureFound) {
        result = splitResponse(buffer, decodedBody);
        if (result == HTTP_ERROR_NONE) {
            m_contentOffset += multipart->partOffset();
            m_contentLength = static_cast<int>(multipart->partLength());
            // The picture ends where the part does; the NUL after it is ours.
            m_response.data()[m_contentOffset + multipart->partLength()] = '\0';
            m_multipart = true;
        }
        return result;
    }
    if (result == HTTP_ERROR_NONE && peerClosed && multipart) {
        Log::write("** MJPEG stream ended before a whole picture");
        return HTTP_ERROR_BAD_MULTIPART;
    }
    if (result == HTTP_ERROR_NONE && receiveFailed)
        result = HTTP_ERROR_RECEIVE;
    if (result == HTTP_ERROR_NONE && peerClosed && chunked && chunked->decode(buffer.data() + bodyStart, buffer.total() - bodyStart) != ChunkedBody::State::Done) {
        Log::write("** Chunked body cut short");
        return HTTP_ERROR_TRUNCATED;
    }
    if (result == HTTP_ERROR_NONE && peerClosed) {
        result = splitResponse(buffer, decodedBody);
        m_chunked = chunked != nullptr;
    }
    return result;
}

// Keeps the received bytes as they are: the content is their tail, so a
// large body is neither copied nor moved.
Http_Error_Code HTTPConnection::splitResponse(ReceiveBuffer& received, std::size_t bodyLength)
{
    std::size_t total = received.total();
    std::size_t bodyStart = 0;
    if (m_httpVersion != 0.9f) {
        std::size_t sepLen = 0;
        const char* found = findHeaderEnd(received.data(), total, &sepLen);
        if (!found)
            return HTTP_ERROR_NO_SEPARATOR;
        std::size_t headLen = static_cast<std::size_t>(found - received.data());
        // The header text is copied out before the block changes hands, because found and
        // received.data() point into the buffer.
        m_headerText = copyString(received.data(), headLen);
        if (!m_headerText)
            return HTTP_ERROR_OUT_OF_MEMORY;
        bodyStart = headLen + sepLen;
    }
    m_response = received.takeTerminated();
    m_contentOffset = bodyStart;
    m_contentLength = static_cast<int>(total - bodyStart);
    // True only for decoded bodies: if 1300 raw bytes decoded to 1280, the content length becomes
    // 1280 and a NUL goes right behind them, over leftover raw bytes.
    if (bodyLength < total - bodyStart) {
        // A decoded chunked body: shorter than what came, in the same place.
        m_contentLength = static_cast<int>(bodyLength);
        m_response.data()[bodyStart + bodyLength] = '\0';
    }
    return HTTP_ERROR_NONE;
}

// Turns the header text into name and value pairs in order of arrival, keeping duplicates. Without
// header text, as with HTTP 0.9, the list stays empty and that is no error.
Http_Error_Code HTTPConnection::ParseHeaders()
{
    if (!m_headerText)
        return HTTP_ERROR_NONE;
    // strtok_r writes NULs into what it splits, so it works on a copy and m_headerText stays whole
    // for getStatusText() and statusOf(). It also skips empty tokens, which is why CR LF leaves no
    // blank lines.
    CString copy = copyString(m_headerText.get());
    if (!copy)
        return HTTP_ERROR_OUT_OF_MEMORY;
    char* state = nullptr;
    for (char* line = strtok_r(copy.get(), "\r\n", &state); line; line = strtok_r(nullptr, "\r\n", &state)) {
        char* colon = std::strchr(line, ':');
        // A line without a colon, such as "HTTP/1.0 200 OK", is no header and is skipped.
        if (!colon)
            continue;
        CString name = copyString(line, static_cast<std::size_t>(colon - line));
        // The value starts two characters after the colon, past the usual
        // ": "; a line ending at or just after the colon has an empty value.
        CString value = std::strlen(colon) <= 2 ? copyString("") : copyString(colon + 2);
        if (!name || !value)
            return HTTP_ERROR_OUT_OF_MEMORY;
        // Names are stored in lower case so that lookups can use a plain strcmp. The cast to
        // unsigned char is required, as tolower() is undefined for negative values.
        for (char* c = name.get(); *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // Growing the vector may throw; the exception is turned into an error code like the failed
        // copies above.
        try {
            m_headers.emplace_back(std::move(name), std::move(value));
        } catch (...) {
            return HTTP_ERROR_OUT_OF_MEMORY;
        }
        m_headerCount = static_cast<int>(m_headers.size());
    }
    return HTTP_ERROR_NONE;
}

// Returns the first header of that name, or null. The name must be given in lower case. The text
// still belongs to this object and is gone after the next clearResponse(), so copy it to keep it.
const char* HTTPConnection::getHeaderValue(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& entry : m_headers)
        if (std::strcmp(entry.first.get(), name) == 0)
            return entry.second.get();
    return nullptr;
}

// Returns -1 for a missing header. strtol reads leading digits and ignores the rest, so "12abc"
// gives 12 and text without a number gives 0; parseContentLength() is the strict alternative.
long HTTPConnection::getNumericalHeaderValue(const char* name) const
{
    const char* value = getHeaderValue(name);
    if (!value)
        return -1;
    return std::strtol(value, nullptr, 10);
}

// Returns 0 on success and 1 on failure, like retrieve(). An empty or absent content still writes
// a file, of zero length.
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
    // errno is read for the message right after the failed call, before logging or anything else
    // can change it.
    if (!atomicfile::writeWhole(path, getContent() ? getContent() : "", len, atomicfile::Durability::Cached)) {
        char line[600];
        std::snprintf(line, sizeof line, "** Could not store %s: %s", path, std::strerror(errno));
        Log::write(line);
        *err = HTTP_ERROR_FILE;
        return 1;
    }
    return 0;
}
