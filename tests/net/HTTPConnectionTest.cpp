#include "net/HTTPConnection.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/support/DiskFull.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs one request against a fault server playing handler.
struct Exchange {
    // The constructor and retrieve report separately, because some errors are found before a
    // connection is tried and others only during the transfer.
    Http_Error_Code constructed = HTTP_ERROR_NONE;
    // Stays HTTP_ERROR_NONE when construction fails, since retrieve is then not called;
    // constructed tells the two cases apart.
    Http_Error_Code retrieved = HTTP_ERROR_NONE;
    std::vector<std::string> requests;
    // Outlives the server, so headers and content can be examined after the exchange is over.
    std::unique_ptr<HTTPConnection> connection;
};

// Leaves all judging of the result to the caller: a failed retrieve is returned, not reported
// here. The handler is taken by value and moved into the server.
Exchange exchange(FaultServer::Handler handler, const std::string& path = "/cam.jpg", float version = 1.0f,
                  bool headOnly = false)
{
    Exchange ex;
    FaultServer server;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_TRUE(server.start(std::move(handler)));
    ex.connection = std::make_unique<HTTPConnection>(server.url(path).c_str(), nullptr, 0, version, &ex.constructed);
    ex.connection->setHeadOnly(headOnly);
    if (ex.constructed == HTTP_ERROR_NONE)
        ex.connection->retrieve(&ex.retrieved);
    // The server records the request on its own side, so wait for it before stopping; a client
    // that gives up early could otherwise leave the list empty.
    server.waitForRequests(1, 2000);
    server.stop();
    ex.requests = server.requests();
    return ex;
}

// Ends after the last header line, without the blank line. Tests append "\r\n" to close the header
// block and then the body; left as it is, the reply has no separator.
const std::string kOkHead = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n";

// The first 17 codes keep their numbers (the download outcome is logged and
// kept by number); every code has a text of its own and anything else reads
// "Unknown error". Only the texts that callers show or match word for word
// are pinned: the health status, the download log line and the tests of
// the layers above.
TEST(HTTPConnection, error_messages)
{
    // Counting from 0, the 17th code is number 16, so a code inserted before it would shift this
    // value.
    EXPECT_EQ(HTTP_ERROR_TIMEOUT, 16); // the last of the 17 numbered codes
    std::set<std::string> texts;
    // Walks the enum by number, which relies on the codes running without gaps from 0 up to
    // HTTP_ERROR_COUNT.
    for (int code = 0; code < HTTP_ERROR_COUNT; ++code) {
        const char* text = HTTPConnection::getErrorMessage(static_cast<Http_Error_Code>(code));
        // Must be fatal: strlen and the set below would read through a null pointer.
        ASSERT_NE(text, nullptr) << code;
        EXPECT_GT(std::strlen(text), 0u) << code;
        // insert() returns false in second when the text is already in the set, which is how two
        // codes sharing one text are found.
        EXPECT_TRUE(texts.insert(text).second) << "code " << code << " repeats \"" << text << "\"";
    }
    // One past the last code and one before the first: both ends of the range must be guarded.
    EXPECT_STREQ(HTTPConnection::getErrorMessage(HTTP_ERROR_COUNT), "Unknown error");
    EXPECT_STREQ(HTTPConnection::getErrorMessage(static_cast<Http_Error_Code>(-1)), "Unknown error");

    // Number and text are checked together, so neither a renumbered code nor a reworded message
    // goes unnoticed.
    const struct {
        Http_Error_Code code;
        int number;
        const char* text;
    } relied[] = {
        { HTTP_ERROR_NONE, 0, "None" },
        { HTTP_ERROR_BAD_URL, 2, "Bad URL format" },
        { HTTP_ERROR_ADDRESS, 7, "Could not find specified address" },
        { HTTP_ERROR_CONNECT, 9, "Could not connect" },
        { HTTP_ERROR_TRUNCATED, 15, "Content truncated" },
        { HTTP_ERROR_TIMEOUT, 16, "Grew tired waiting for data" },
    };
    for (const auto& r : relied) {
        EXPECT_EQ(static_cast<int>(r.code), r.number) << r.text;
        EXPECT_STREQ(HTTPConnection::getErrorMessage(r.code), r.text);
    }
    EXPECT_EQ(HTTPConnection::iDownloadChunkSize, 2048);
    // This is a static value, so the default is seen only if tests that shorten the time-out do
    // not leave their value behind.
    EXPECT_EQ(HTTPConnection::iDownloadTimeout.load(), 30);
}

// Version 1.1 is accepted but sent as 1.0. Version 0.9 sends the bare request line with a single
// CR LF and no headers. The query string stays part of the path in each form.
TEST(HTTPConnection, request_text_by_version)
{
    struct Case {
        float version;
        bool headOnly;
        std::string expected;
    } cases[] = {
        { 1.0f, false, "GET /cam.jpg?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nPragma: no-cache\r\n\r\n" },
        { 1.1f, false, "GET /cam.jpg?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nPragma: no-cache\r\n\r\n" },
        { 1.0f, true, "HEAD /cam.jpg?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nPragma: no-cache\r\n\r\n" },
        { 0.9f, false, "GET /cam.jpg?a=1\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The same reply with a body answers the HEAD case too; it declares no length, so there is
        // nothing for the body to disagree with.
        Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\nbody"), "/cam.jpg?a=1", c.version, c.headOnly);
        EXPECT_EQ(ex.retrieved, HTTP_ERROR_NONE);
        // Fatal, because requests[0] does not exist when nothing was recorded.
        ASSERT_EQ(ex.requests.size(), 1u);
        EXPECT_EQ(ex.requests[0], c.expected);
    }
}

// A 0.9 reply has no header block. Even when the bytes look like a status line and a separator,
// they must all end up in the content, and the header text stays null.
TEST(HTTPConnection, version_09_takes_everything_as_content)
{
    Exchange ex = exchange(FaultServer::reply("HTTP/1.0 200 OK\r\n\r\nraw"), "/", 0.9f);
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    EXPECT_EQ(ex.connection->getHeaderText(), nullptr);
    EXPECT_EQ(ex.connection->getHeaderCount(), 0);
    EXPECT_STREQ(ex.connection->getContent(), "HTTP/1.0 200 OK\r\n\r\nraw");
}

// Both versions pass the constructor and are refused by retrieve: HEAD does not exist in 0.9, and
// 2.0 is not a version this class speaks.
TEST(HTTPConnection, refused_versions_send_nothing)
{
    Exchange head09 = exchange(FaultServer::reply(kOkHead + "\r\n"), "/", 0.9f, true);
    EXPECT_EQ(head09.retrieved, HTTP_ERROR_UNSUPPORTED_OPERATION);
    Exchange v2 = exchange(FaultServer::reply(kOkHead + "\r\n"), "/", 2.0f);
    EXPECT_EQ(v2.retrieved, HTTP_ERROR_VERSION);
    // The connection was opened (the server saw it) but carried no bytes.
    for (const auto& requests : { head09.requests, v2.requests }) {
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], "");
    }
}

TEST(HTTPConnection, proxy_gets_whole_url_and_origin_host)
{
    FaultServer proxy;
    ASSERT_TRUE(proxy.start(FaultServer::reply(kOkHead + "\r\nvia proxy")));
    Http_Error_Code err = HTTP_ERROR_NONE;
    // The URL names the camera while the second and third arguments name the proxy. The camera's
    // name needs no lookup, as the connection goes to 127.0.0.1.
    HTTPConnection c("http://camera.example:8080/live/img.jpg", "127.0.0.1", static_cast<unsigned>(proxy.port()),
                     1.0f, &err);
    ASSERT_EQ(err, HTTP_ERROR_NONE);
    EXPECT_EQ(c.retrieve(&err), 0);
    EXPECT_EQ(err, HTTP_ERROR_NONE);
    EXPECT_STREQ(c.getContent(), "via proxy");
    proxy.stop();
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy needs the absolute URL in the request line to know where to forward, whereas a
    // direct request carries only the path. Host names the camera, not the proxy.
    EXPECT_EQ(proxy.requests()[0], "GET http://camera.example:8080/live/img.jpg HTTP/1.0\r\n"
                                   "Host: camera.example\r\nPragma: no-cache\r\n\r\n");
}

// These URLs are rejected by the constructor itself, before there is a connection. Control
// characters, spaces and DEL are refused in the host as well as in the path.
TEST(HTTPConnection, set_up_failures)
{
    struct Case {
        const char* url;
        Http_Error_Code expected;
    } cases[] = {
        { nullptr, HTTP_ERROR_INVALID_ARGUMENT },
        { "http:///nohost", HTTP_ERROR_BAD_URL },
        { "", HTTP_ERROR_BAD_URL },
        // A CR LF or a space would put lines of the URL's choosing into the request.
        { "http://127.0.0.1/a.jpg\r\nX-Injected: 1", HTTP_ERROR_BAD_URL },
        { "http://127.0.0.1/a b.jpg", HTTP_ERROR_BAD_URL },
        { "http://bad\nhost/a.jpg", HTTP_ERROR_BAD_URL },
        { "http://127.0.0.1/tab\there", HTTP_ERROR_BAD_URL },
        { "http://127.0.0.1/del\x7f", HTTP_ERROR_BAD_URL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(null)");
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection conn(c.url, nullptr, 0, 1.0f, &err);
        EXPECT_EQ(err, c.expected);
        // Callers may ignore the constructor's error, so retrieve on such an object has to fail by
        // its return value and not crash.
        Http_Error_Code again = HTTP_ERROR_NONE;
        EXPECT_NE(conn.retrieve(&again), 0); // unusable, but harmless to call
    }
    // With a null error pointer in both calls, the return value is the only report left, and it
    // must still say failure.
    HTTPConnection noErr("http://127.0.0.1/", nullptr, 0, 1.0f, nullptr);
    EXPECT_NE(noErr.retrieve(nullptr), 0);
}

// The constructor accepts all of these URLs; the fault shows only when retrieve looks at the
// protocol, the address or the port. The protocol is compared as written, so "HTTP" in capitals is
// as unsupported as "ftp".
TEST(HTTPConnection, connection_failures)
{
    RefusedPort refused;
    // Port 0 would mean that no refusing port was obtained, and the last two cases would test
    // nothing.
    ASSERT_NE(refused.port(), 0);
    // Example for the last case: if the refusing port is 40000, the URL says 105536, and 105536 -
    // 65536 = 40000 is the port that gets tried.
    struct Case {
        std::string url;
        Http_Error_Code expected;
    } cases[] = {
        { "HTTP://127.0.0.1/", HTTP_ERROR_UNSUPPORTED_PROTOCOL },
        { "ftp://127.0.0.1/", HTTP_ERROR_UNSUPPORTED_PROTOCOL },
        // Ends in a digit, so it must be a dotted address; it is not one.
        { "http://camera9/", HTTP_ERROR_ADDRESS },
        { "http://127.0.0.300/", HTTP_ERROR_ADDRESS },
        { "http://127.0.0.1:" + std::to_string(refused.port()) + "/", HTTP_ERROR_CONNECT },
        // Only the low 16 bits of the port count.
        { "http://127.0.0.1:" + std::to_string(refused.port() + 65536) + "/", HTTP_ERROR_CONNECT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection conn(c.url.c_str(), nullptr, 0, 1.0f, &err);
        // Pins the split between the two stages: an error here would mean that the constructor had
        // started to judge these URLs.
        ASSERT_EQ(err, HTTP_ERROR_NONE);
        EXPECT_NE(conn.retrieve(&err), 0);
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(conn.getContent(), nullptr);
    }
}

TEST(HTTPConnection, unresolvable_name)
{
    // The check is folded into one number: 0 when retrieve failed with the address error, 1 for
    // any other outcome. A negative result comes from the helper when it cannot cut off the
    // network, and leads to the skip below.
    int result = runWithoutNetwork([] {
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection conn("http://no-such-camera.invalid/img.jpg", nullptr, 0, 1.0f, &err);
        return conn.retrieve(&err) != 0 && err == HTTP_ERROR_ADDRESS ? 0 : 1;
    });
    if (result < 0)
        GTEST_SKIP() << "no private network namespace here; a lookup could leave the machine";
    EXPECT_EQ(result, 0);
}

TEST(HTTPConnection, long_url_is_sent_whole)
{
    // With its slash the path is 20001 characters long, so a fixed-size request buffer or a single
    // partial send would show up as a shortened request.
    std::string path = "/" + std::string(20000, 'q');
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\nok"), path);
    EXPECT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    ASSERT_EQ(ex.requests.size(), 1u);
    EXPECT_EQ(ex.requests[0], "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nPragma: no-cache\r\n\r\n");
}

// Three separators end a header block: CR LF CR LF, LF LF and CR CR LF. The separator belongs
// neither to the header text nor to the content.
TEST(HTTPConnection, separators_and_header_table)
{
    // In the second case LF LF stands before "body", but the CR LF CR LF at the very end wins:
    // "body" becomes part of the header text and the content is empty. The header table still
    // finds A, because lines are split at a plain LF too.
    struct Case {
        std::string response;
        std::string headerText;
        std::string content;
    } cases[] = {
        { "HTTP/1.0 200 OK\r\nA: 1\r\n\r\nbody\n\nmore", "HTTP/1.0 200 OK\r\nA: 1", "body\n\nmore" },
        // "\r\n\r\n" is searched first, wherever it stands.
        { "HTTP/1.0 200 OK\nA: 1\n\nbody\r\n\r\n", "HTTP/1.0 200 OK\nA: 1\n\nbody", "" },
        { "HTTP/1.0 200 OK\nA: 1\n\nbody", "HTTP/1.0 200 OK\nA: 1", "body" },
        { "HTTP/1.0 200 OK\r\nA: 1\r\r\nbody", "HTTP/1.0 200 OK\r\nA: 1", "body" },
        { "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n", "HTTP/1.0 200 OK\r\nA: 1", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        Exchange ex = exchange(FaultServer::reply(c.response));
        ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
        EXPECT_EQ(std::string(ex.connection->getHeaderText()), c.headerText);
        EXPECT_EQ(std::string(ex.connection->getContent()), c.content);
        // The length counts only the bytes after the separator, so 0 is a valid result when the
        // reply ends with its headers.
        EXPECT_EQ(ex.connection->getContentLength(), static_cast<int>(c.content.size()));
        EXPECT_STREQ(ex.connection->getHeaderValue("a"), "1");
    }
}

// Names are stored in lower case and lines are split at the first colon, which keeps the colons in
// a date's time intact. The declared length of 4 has to match "gone", or retrieve would report a
// truncated body.
TEST(HTTPConnection, header_names_and_values)
{
    Exchange ex = exchange(FaultServer::reply("HTTP/1.0 404 Not Found\r\n"
                                              "CONTENT-Length: 4\r\n"
                                              "X-Dup: first\r\n"
                                              "x-dup: second\r\n"
                                              "Tight:value\r\n"
                                              "Bare:\r\n"
                                              "One: \r\n"
                                              "Last-Modified: Tue, 22 Dec 2026 01:02:03 GMT\r\n"
                                              "no colon here\r\n"
                                              "\r\n"
                                              "gone"));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE); // status codes are not examined
    const HTTPConnection& c = *ex.connection;
    // Seven lines have a colon after a name. Both X-Dup lines count; the status line and the line
    // without a colon do not.
    EXPECT_EQ(c.getHeaderCount(), 7);
    EXPECT_EQ(c.getNumericalHeaderValue("content-length"), 4);
    EXPECT_EQ(c.getHeaderValue("CONTENT-Length"), nullptr); // lookups are case-sensitive
    // Both spellings become the same key, and a lookup returns the earliest line.
    EXPECT_STREQ(c.getHeaderValue("x-dup"), "first");
    // The value is taken from the second character after the colon, where one space is expected;
    // "Tight:value" therefore reads "alue", and "Bare:" and "One: " both read as empty.
    EXPECT_STREQ(c.getHeaderValue("tight"), "alue");
    EXPECT_STREQ(c.getHeaderValue("bare"), "");
    EXPECT_STREQ(c.getHeaderValue("one"), "");
    EXPECT_STREQ(c.getHeaderValue("last-modified"), "Tue, 22 Dec 2026 01:02:03 GMT");
    EXPECT_EQ(c.getHeaderValue("no colon here"), nullptr);
    // A missing header gives -1, while one that is present but not a number gives 0, so callers
    // can tell the two apart.
    EXPECT_EQ(c.getNumericalHeaderValue("missing"), -1);
    EXPECT_EQ(c.getNumericalHeaderValue("x-dup"), 0);
    EXPECT_STREQ(c.getContent(), "gone");
}

// A declared length must equal the received one exactly: 99 bytes for a declared 100 and 11 for a
// declared 10 are both refused. Without the header any length passes. Blanks around the number are
// tolerated; a sign, trailing letters, a second number or an empty value are not.
TEST(HTTPConnection, content_length_must_match_body)
{
    struct Case {
        std::string response;
        Http_Error_Code expected;
    } cases[] = {
        { "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(99, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(11, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\ncontent-length: 99\r\n\r\n" + std::string(99, 'b'), HTTP_ERROR_NONE },
        { "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'b'), HTTP_ERROR_NONE },
        { "HTTP/1.0 200 OK\r\nContent-Length:  99 \r\n\r\n" + std::string(99, 'b'), HTTP_ERROR_NONE },
        // No plain decimal number: the body cannot be vouched for.
        { "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n" + std::string(99, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n" + std::string(12, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\n" + std::string(5, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: 5 5\r\n\r\n" + std::string(5, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n" + std::string(5, 'b'), HTTP_ERROR_TRUNCATED },
        { "HTTP/1.0 200 OK\r\nContent-Length: \r\n\r\n" + std::string(5, 'b'), HTTP_ERROR_TRUNCATED },
    };
    for (const auto& c : cases) {
        // Cuts the trace to the status line and the start of the header; the 5000-byte body would
        // swamp a failure message.
        SCOPED_TRACE(c.response.substr(0, 40));
        Exchange ex = exchange(FaultServer::reply(c.response));
        EXPECT_EQ(ex.retrieved, c.expected);
        // A truncated body stays readable in memory.
        EXPECT_NE(ex.connection->getContent(), nullptr);
    }
    // A HEAD answer declares the length of a body it does not carry.
    Exchange head = exchange(FaultServer::reply("HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n"), "/", 1.0f, true);
    EXPECT_EQ(head.retrieved, HTTP_ERROR_NONE);
}

// The header block alone in the first receive, then a body larger than the
// first buffer: the block grows to the declared size at once (and may move)
// before the header lines are read.
TEST(HTTPConnection, header_block_alone_then_a_large_declared_body)
{
    // 3145728 bytes, far more than the 32768-byte buffer that receiving starts with.
    std::string body(3u << 20, 'g');
    Exchange ex = exchange([body](FaultServer::Peer& p, const std::string&) {
        if (!p.send("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
            return;
        // The pause gives the client time to receive the header block by itself; without it both
        // sends could arrive in one receive and the case would not be reached.
        if (p.pause(100))
            p.send(body);
    });
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    EXPECT_EQ(ex.connection->getContentLength(), static_cast<int>(body.size()));
}

TEST(HTTPConnection, binary_body_stays_intact)
{
    std::string body;
    // 7 and 256 have no common factor, so every full run of 256 bytes holds each byte value once:
    // 0, 7, 14 and so on, wrapping from 252 to 3.
    for (int i = 0; i < 70000; ++i)
        body.push_back(static_cast<char>(i * 7 % 256)); // NULs and separators included
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\n" + body));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    // Fatal, because the comparison below reads body.size() bytes from the content pointer.
    ASSERT_EQ(ex.connection->getContentLength(), static_cast<int>(body.size()));
    EXPECT_EQ(std::string(ex.connection->getContent(), body.size()), body);
    // A NUL follows the last byte without being counted in the length, so text content can also be
    // read as a C string.
    EXPECT_EQ(ex.connection->getContent()[body.size()], '\0');
}

// Complete header lines are not enough: without the blank line the reply is refused, and so is a
// connection closed without a single byte.
TEST(HTTPConnection, close_before_separator)
{
    Exchange ex = exchange(FaultServer::reply("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n"));
    EXPECT_EQ(ex.retrieved, HTTP_ERROR_NO_SEPARATOR);
    Exchange nothing = exchange(FaultServer::reply(""));
    EXPECT_EQ(nothing.retrieved, HTTP_ERROR_NO_SEPARATOR);
}

TEST(HTTPConnection, receive_buffer_grows_by_doubling)
{
    // Has to exist before the exchange, since the test reads the growth steps from the log lines
    // written during it.
    LogCapture log;
    // Head and body make 43 + 2 + 70000 = 70045 bytes. That is more than 65536 and less than
    // 131072, so both doublings must appear.
    std::string body(70000, 'x');
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\n" + body));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    EXPECT_EQ(ex.connection->getContentLength(), 70000);
    std::string text = log.text();
    EXPECT_NE(text.find("Reallocated receive buffer to 65536 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("Reallocated receive buffer to 131072 bytes"), std::string::npos);
    // Every receive asks for at most one chunk and is logged, up to the total.
    std::regex received(R"(Received +(\d+) bytes, +(\d+) current total)");
    long last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), received); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(std::stol((*it)[1]), HTTPConnection::iDownloadChunkSize);
        // Each log line carries the running total, so the value left after the loop is the final
        // one.
        last = std::stol((*it)[2]);
    }
    EXPECT_EQ(last, static_cast<long>(kOkHead.size() + 2 + body.size()));
}

// Content-Length only sizes the receive buffer up front: a wrong or huge
// one changes neither what is received nor the logged doubling.
TEST(HTTPConnection, declared_length_does_not_change_what_is_received)
{
    // The declared sizes are 6 MiB with a matching body, 10 MiB with too little, 100000 with too
    // much, and a 20-digit number that does not fit in 64 bits. Only the matching one succeeds.
    struct Case {
        const char* name;
        std::string declared;
        std::size_t bodyBytes;
        Http_Error_Code expected;
    } cases[] = {
        { "exact, past the heap", "6291456", 6u << 20, HTTP_ERROR_NONE },
        { "far more than sent", "10485760", 300000, HTTP_ERROR_TRUNCATED },
        { "less than sent", "100000", 300000, HTTP_ERROR_TRUNCATED },
        { "beyond the cap", "99999999999999999999", 5000, HTTP_ERROR_TRUNCATED },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(c.bodyBytes, '\0');
        // Takes bits 24 to 31 of each product, which gives bytes without a short repeating
        // pattern; a chunk stored at the wrong offset would then not compare equal.
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 2654435761u) >> 24);
        std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + c.declared + "\r\n\r\n";
        LogCapture log;
        Exchange ex = exchange(FaultServer::reply(head + body));
        EXPECT_EQ(ex.retrieved, c.expected);
        ASSERT_NE(ex.connection->getContent(), nullptr);
        ASSERT_EQ(ex.connection->getContentLength(), static_cast<int>(body.size()));
        // A plain comparison inside EXPECT_TRUE keeps gtest from printing megabytes of binary data
        // when it fails.
        EXPECT_TRUE(std::string(ex.connection->getContent(), body.size()) == body);
        EXPECT_EQ(ex.connection->getContent()[body.size()], '\0');
        // The buffer doubles until it holds the response, and no further.
        std::string text = log.text();
        // For a body of 300000 bytes the loop expects growth to 65536, 131072, 262144 and 524288,
        // then stops, and 1048576 must not appear. For 5000 bytes it never runs, and even 65536
        // must be absent. With <=, a response that exactly fills the buffer also has to grow it.
        std::size_t size = 32768;
        for (; size <= head.size() + body.size(); size *= 2)
            EXPECT_NE(text.find("Reallocated receive buffer to " + std::to_string(size * 2) + " bytes"),
                      std::string::npos)
                << size * 2;
        EXPECT_EQ(text.find("Reallocated receive buffer to " + std::to_string(size * 2) + " bytes"),
                  std::string::npos);
    }
}

TEST(HTTPConnection, response_beyond_cap_is_out_of_memory)
{
    // A single byte over the limit is enough to fail, and nothing received up to then is kept as
    // content.
    Exchange ex = exchange(FaultServer::huge(HTTPConnection::kMaxResponseBytes + 1));
    EXPECT_EQ(ex.retrieved, HTTP_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(ex.connection->getContent(), nullptr);
}

// Each of these peers would hold a naive reader past the time-out.
TEST(HTTPConnection, time_out_bounds_every_slow_peer)
{
    // The time-out bounds the whole transfer and not just the wait for the next bytes: the
    // dripping and streaming peers keep sending, so a limit that restarts with every receive would
    // never end them.
    DownloadTimeout shortTimeout(1);
    struct Case {
        const char* name;
        FaultServer::Handler handler;
    } cases[] = {
        { "silent", FaultServer::silent() },
        { "silent after headers", [](FaultServer::Peer& p, const std::string&) {
             p.send(kOkHead);
             p.holdSilent();
         } },
        { "drip", FaultServer::drip(kOkHead + "\r\n", 100) },
        // An MJPEG camera: frames keep coming and the peer never closes.
        { "endless stream", [](FaultServer::Peer& p, const std::string&) {
             if (!p.send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=f\r\n\r\n"))
                 return;
             std::string frame = "--f\r\nContent-Type: image/jpeg\r\n\r\n" + std::string(4000, 'j');
             // The loop does its work in the condition and ends as soon as send or pause returns
             // false.
             while (p.send(frame) && p.pause(10)) {
             }
         } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto start = Clock::now();
        // The cases are looped over by non-const reference so that each handler can be moved out;
        // it is used only once.
        Exchange ex = exchange(std::move(c.handler));
        auto took = Clock::now() - start;
        EXPECT_EQ(ex.retrieved, HTTP_ERROR_TIMEOUT);
        // Unlike a truncated body, a transfer cut off by the time-out leaves no partial content to
        // read.
        EXPECT_EQ(ex.connection->getContent(), nullptr);
        // Five seconds leave room for starting and stopping the server on a busy machine, yet stay
        // far below the default time-out of 30.
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_NE(log.text().find("has exceeded the timeout of 1 seconds"), std::string::npos) << log.text();
    }
}

// Here the connect itself never completes, so the limit has to cover that step as well as
// receiving, and the error must be the time-out rather than a refused connection.
TEST(HTTPConnection, time_out_bounds_an_unanswered_connect)
{
    UnansweredPort port;
    if (!port.valid())
        GTEST_SKIP() << "this kernel answers connects to a full listen queue";
    DownloadTimeout shortTimeout(1);
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(("http://127.0.0.1:" + std::to_string(port.port()) + "/").c_str(), nullptr, 0, 1.0f, &err);
    auto start = Clock::now();
    EXPECT_NE(c.retrieve(&err), 0);
    EXPECT_EQ(err, HTTP_ERROR_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// gtest builds a new fixture object for each test, so every test gets its own directory and files
// from one cannot show up in another.
class SaveContent : public ::testing::Test {
protected:
    TempDir dir { "vistaro-save" };
};

TEST_F(SaveContent, writes_body_exactly)
{
    // The length of 8 is given because the literal holds a NUL; without it the string would end
    // after "a". The separator inside the body must be saved like other bytes.
    std::string body("a\0b\r\n\r\nc", 8);
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\n" + body));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    // Starts with an error so that the check for HTTP_ERROR_NONE proves that a successful save
    // sets the code.
    Http_Error_Code err = HTTP_ERROR_OUT_OF_MEMORY;
    EXPECT_EQ(ex.connection->saveContentInFile(dir.file("out.img").c_str(), &err), 0);
    EXPECT_EQ(err, HTTP_ERROR_NONE);
    EXPECT_EQ(readFile(dir.file("out.img")), body);
}

// A disk that fills up mid-write keeps the earlier picture whole, and no
// temporary file stays behind.
TEST_F(SaveContent, full_disk_keeps_the_previous_file)
{
    // 65536 bytes against a limit of 4096: the write gets under way and then fails partway, which
    // is the case that could damage the old file.
    std::string body(64 * 1024, 'j');
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\n" + body));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    ASSERT_TRUE(dir.write("tmp.0001.img", "previous picture"));
    std::string path = dir.file("tmp.0001.img");
    // Returns 0 only if the save failed and gave the file error. The checks on the directory
    // follow outside, once the limit no longer applies to this code.
    int code = runWithDiskFullAfter(4096, [&] {
        Http_Error_Code err = HTTP_ERROR_NONE;
        return ex.connection->saveContentInFile(path.c_str(), &err) != 0 && err == HTTP_ERROR_FILE ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(path), "previous picture");
    DIR* d = opendir(dir.path().c_str());
    int entries = 0;
    // Skips "." and ".." by their first character. If the directory cannot be opened the loop does
    // not run, and the count of 0 fails the check below.
    while (const dirent* e = d ? readdir(d) : nullptr)
        entries += e->d_name[0] != '.';
    if (d)
        closedir(d);
    EXPECT_EQ(entries, 1);
}

// retrieve is never called here. Saving still succeeds and replaces the old file with an empty
// one, so callers must look at the retrieve result before they save over a picture.
TEST_F(SaveContent, no_content_gives_empty_file)
{
    ASSERT_TRUE(dir.write("old.img", "previous"));
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c("http://127.0.0.1/", nullptr, 0, 1.0f, &err);
    EXPECT_EQ(c.saveContentInFile(dir.file("old.img").c_str(), &err), 0);
    EXPECT_EQ(readFile(dir.file("old.img")), "");
}

TEST_F(SaveContent, failures)
{
    Exchange ex = exchange(FaultServer::reply(kOkHead + "\r\nbody"));
    ASSERT_EQ(ex.retrieved, HTTP_ERROR_NONE);
    // A directory at the target path, so that the second case has a name that exists but cannot be
    // written as a file.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    struct Case {
        std::string path;
        Http_Error_Code expected;
    } cases[] = {
        { dir.file("missing/out.img"), HTTP_ERROR_FILE },
        { dir.file("sub"), HTTP_ERROR_FILE }, // a directory
        { "/dev/full", HTTP_ERROR_FILE }, // opens, but every write fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Http_Error_Code err = HTTP_ERROR_NONE;
        EXPECT_NE(ex.connection->saveContentInFile(c.path.c_str(), &err), 0);
        EXPECT_EQ(err, c.expected);
    }
    Http_Error_Code err = HTTP_ERROR_NONE;
    // A missing path is a caller's mistake and gets the argument error, not the file error.
    EXPECT_NE(ex.connection->saveContentInFile(nullptr, &err), 0);
    EXPECT_EQ(err, HTTP_ERROR_INVALID_ARGUMENT);
    // The path is fine and there is content to save, so the failure comes from the missing error
    // pointer alone.
    EXPECT_NE(ex.connection->saveContentInFile(dir.file("x").c_str(), nullptr), 0);
}

} // namespace

namespace {

// A SOAP call: POST with its body, Content-Type and Content-Length; its
// reply is the final one even when it names another place.
TEST(HTTPConnection, post_sends_its_body_and_follows_no_redirect)
{
    FaultServer server;
    ASSERT_TRUE(server.start(FaultServer::reply("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:9/x\r\n\r\nmoved")));
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(server.url("/onvif/device_service").c_str(), nullptr, 0, 1.1f, &err);
    ASSERT_EQ(err, HTTP_ERROR_NONE);
    c.setPostBody("application/soap+xml; charset=utf-8", "<a/>");
    EXPECT_EQ(c.retrieve(&err), 0);
    EXPECT_EQ(c.getStatusCode(), 302);
    EXPECT_STREQ(c.getContent(), "moved");
    server.waitForRequests(1, 2000);
    server.stop();
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.rfind("POST /onvif/device_service HTTP/1.0\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 4\r\n\r\n<a/>"),
              std::string::npos)
        << r;
}

TEST(HTTPConnection, lowered_response_cap)
{
    for (std::size_t body : { std::size_t { 900 }, std::size_t { 1100 } }) {
        FaultServer server;
        ASSERT_TRUE(server.start(FaultServer::huge(body)));
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection c(server.url("/").c_str(), nullptr, 0, 1.0f, &err);
        c.setMaxResponseBytes(1024);
        c.retrieve(&err);
        server.stop();
        EXPECT_EQ(err, body < 1024 - 100 ? HTTP_ERROR_NONE : HTTP_ERROR_OUT_OF_MEMORY) << body;
    }
}

} // namespace
