// Redirects and Basic sign-in against real nginx servers on loopback, and a
// camera's failed reply that must not replace its picture.
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"
#include "net/TlsTransport.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/net/TestCertificates.h"
#include "tests/support/FaultServer.h"
#include "tests/support/NginxServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Serves one picture from nginx servers that each test sets up with its own locations, over plain
// HTTP or TLS.
class RedirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        ASSERT_TRUE(certs.ok());
        // 4 + 15 + 2 bytes; the length must be changed together with the text.
        picture = std::string("\xff\xd8\xff\xe0 moved picture \xff\xd9", 21);
        ASSERT_TRUE(root.write("cam.jpg", picture));
        // Lets the client accept the certificates that the test's own authority signed. TearDown
        // takes the setting back, so that later tests do not inherit it.
        setExtraCaFile(certs.file("ca.pem"));
    }
    void TearDown() override { setExtraCaFile(""); }

    // Starts a server with extra added to its configuration; the caller owns it, and it must stay
    // alive while its URLs are in use. With absolute_redirect off, nginx sends a relative Location
    // as it is written, so the client has to resolve it.
    std::unique_ptr<NginxServer> start(const std::string& extra, bool tls = false)
    {
        auto server = std::make_unique<NginxServer>(root.path(),
                                                    "absolute_redirect off;\n" + (tls ? certs.nginxTls("good") : "") + extra);
        if (tls)
            server->setListenOptions(" ssl");
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    }

    // status keeps -1 when the URL is refused before any request is made.
    struct Result {
        Http_Error_Code err = HTTP_ERROR_NONE;
        std::string content;
        int status = -1;
    };
    // Unlike the error code, content and status are filled in whatever retrieve reports, so a
    // refused sign-in can still be checked for its 401.
    Result fetch(const std::string& url, bool cameraPolicy = false)
    {
        Result r;
        HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &r.err);
        if (r.err != HTTP_ERROR_NONE)
            return r;
        // Has to be set before retrieve, which follows the redirects and applies this rule on the
        // way.
        c.setAllowHttpsToHttp(cameraPolicy);
        c.retrieve(&r.err);
        if (c.getContent())
            r.content.assign(c.getContent(), static_cast<std::size_t>(c.getContentLength()));
        r.status = c.getStatusCode();
        return r;
    }

    TestCertificates certs;
    TempDir root { "vistaro-www" };
    std::string picture;
};

TEST_F(RedirectTest, chains_of_every_kind_are_followed_and_bad_ones_refused)
{
    // The servers are started in this order because each needs the port of the one before: /back
    // on the TLS server leads to the plain one, and /up and /upback on the third lead to the TLS
    // server.
    auto plain = start("");
    std::string plainBase = "http://127.0.0.1:" + std::to_string(plain->port());
    auto tls = start("location = /back { return 302 " + plainBase + "/cam.jpg; }\n", true);
    std::string tlsBase = "https://127.0.0.1:" + std::to_string(tls->port());
    // nginx fills in $server_port, as this server's port is not known while its configuration is
    // being written. From /r303, "sub/../r307" resolves to /r307, and there "r308" resolves to
    // /r308.
    auto r = start("location = /r301 { return 301 /cam.jpg; }\n"
                   "location = /r302 { return 302 http://127.0.0.1:$server_port/r303; }\n"
                   "location = /r303 { return 303 sub/../r307; }\n"
                   "location = /r307 { return 307 r308; }\n"
                   "location = /r308 { return 308 /cam.jpg; }\n"
                   "location = /up { return 301 "
                   + tlsBase + "/cam.jpg; }\n"
                               "location = /upback { return 301 "
                   + tlsBase + "/back; }\n"
                               "location = /loop1 { return 302 /loop2; }\n"
                               "location = /loop2 { return 302 /loop1; }\n"
                               "location = /five { return 302 /f1; }\n"
                               "location = /f1 { return 302 /f2; }\n"
                               "location = /f2 { return 302 /f3; }\n"
                               "location = /f3 { return 302 /f4; }\n"
                               "location = /f4 { return 302 /cam.jpg; }\n"
                               "location = /six { return 302 /five; }\n"
                               "location = /tofile { return 302 file:///etc/passwd; }\n"
                               "location = /toftp { return 302 ftp://127.0.0.1/cam.jpg; }\n");
    std::string base = "http://127.0.0.1:" + std::to_string(r->port());
    // Five redirects are the limit: /five goes through /f1, /f2, /f3 and /f4 to the picture, which
    // makes five, and /six puts one more in front. /upback goes to https and then back to http, so
    // the same URL is accepted or refused by the camera flag alone.
    const struct {
        const char* name;
        std::string url;
        bool camera;
        Http_Error_Code expected;
    } cases[] = {
        { "301 relative to the root", base + "/r301", false, HTTP_ERROR_NONE },
        { "302 absolute, 303 and 307 relative, 308", base + "/r302", false, HTTP_ERROR_NONE },
        { "http to https", base + "/up", false, HTTP_ERROR_NONE },
        { "https back to http, for a camera", base + "/upback", true, HTTP_ERROR_NONE },
        { "https back to http, for an update list", base + "/upback", false, HTTP_ERROR_BAD_REDIRECT },
        { "five in a row", base + "/five", false, HTTP_ERROR_NONE },
        { "a sixth", base + "/six", false, HTTP_ERROR_TOO_MANY_REDIRECTS },
        { "a loop", base + "/loop1", false, HTTP_ERROR_REDIRECT_LOOP },
        { "to a file", base + "/tofile", false, HTTP_ERROR_BAD_REDIRECT },
        { "to another scheme", base + "/toftp", false, HTTP_ERROR_BAD_REDIRECT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result got = fetch(c.url, c.camera);
        EXPECT_EQ(got.err, c.expected) << HTTPConnection::getErrorMessage(got.err);
        if (c.expected == HTTP_ERROR_NONE) {
            EXPECT_EQ(got.content, picture);
            EXPECT_EQ(got.status, 200);
        }
    }
    // These texts reach the user through SaveURLToFile's message, so their exact wording is
    // checked too.
    EXPECT_STREQ(HTTPConnection::getErrorMessage(HTTP_ERROR_TOO_MANY_REDIRECTS), "Too many redirects");
    EXPECT_STREQ(HTTPConnection::getErrorMessage(HTTP_ERROR_REDIRECT_LOOP), "Redirect loop");
    EXPECT_STREQ(HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_REDIRECT), "Redirect to an unsupported location");
}

TEST_F(RedirectTest, basic_sign_in_with_the_url_user_info)
{
    TempDir conf { "vistaro-auth" };
    // "secret p@ss" in nginx's apr1 form, made by the openssl command.
    std::string command = "printf 'cam user:%s\\n' \"$(openssl passwd -apr1 'secret p@ss')\" > " + conf.file("htpasswd");
    // The password file must exist before the servers are used; a missing openssl command would
    // otherwise look like a refused sign-in.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto server = start("location / { auth_basic \"camera\"; auth_basic_user_file " + conf.file("htpasswd") + "; }\n");
    auto tls = start("location / { auth_basic \"camera\"; auth_basic_user_file " + conf.file("htpasswd") + "; }\n", true);
    std::string hostPort = "127.0.0.1:" + std::to_string(server->port());
    std::string tlsHostPort = "127.0.0.1:" + std::to_string(tls->port());
    // Opened before the first request, so that the checks at the end cover the log of all five
    // fetches.
    LogCapture log;
    // The user name has a space and the password a space and an "@", so both are percent-encoded
    // in the URL; a bare "@" would be taken for the end of the user-info. They have to be decoded
    // again before they are sent. Without user-info a 401 is no error here, only a status.
    const struct {
        const char* name;
        std::string url;
        Http_Error_Code expected;
        int status;
    } cases[] = {
        { "asked, then answered", "http://cam%20user:secret%20p%40ss@" + hostPort + "/cam.jpg", HTTP_ERROR_NONE, 200 },
        { "sent at once over TLS", "https://cam%20user:secret%20p%40ss@" + tlsHostPort + "/cam.jpg", HTTP_ERROR_NONE, 200 },
        { "wrong password", "http://cam%20user:wrong@" + hostPort + "/cam.jpg", HTTP_ERROR_SIGN_IN_REFUSED, 401 },
        { "wrong password over TLS", "https://cam%20user:wrong@" + tlsHostPort + "/cam.jpg", HTTP_ERROR_SIGN_IN_REFUSED, 401 },
        { "no user-info: the reply stands", "http://" + hostPort + "/cam.jpg", HTTP_ERROR_NONE, 401 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result got = fetch(c.url);
        EXPECT_EQ(got.err, c.expected) << HTTPConnection::getErrorMessage(got.err);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(got.content, picture);
        }
    }
    // One retry at most: the wrong password was sent once.
    std::string access = server->accessLog();
    std::size_t requests = 0;
    // The search goes on one character after the last match, so each request line is counted once.
    for (std::size_t at = access.find("GET /cam.jpg"); at != std::string::npos; at = access.find("GET /cam.jpg", at + 1))
        ++requests;
    EXPECT_EQ(requests, 5u); // 2 for the right password, 2 for the wrong one, 1 without
    // "secret" stands at the start of the password in both its plain and its percent-encoded form,
    // so this finds either one in the log.
    EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("wrong"), std::string::npos) << log.text();
}

TEST_F(RedirectTest, failed_reply_keeps_the_previous_picture)
{
    // The 401 comes with a page of its own, which must not be saved as if it were a picture.
    auto server = start("location = /gone.jpg { return 404; }\n"
                        "location = /broken.jpg { return 500; }\n"
                        "location = /login.jpg { return 401 '<html>login</html>'; }\n");
    TempDir out { "vistaro-out" };
    const std::string target = out.file("tmp.0003.img");
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        { "/gone.jpg", "HTTP 404 Not Found" },
        { "/broken.jpg", "HTTP 500 Internal Server Error" },
        { "/login.jpg", "HTTP 401 Unauthorized" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Put back for each reply, so every case starts from a good picture.
        ASSERT_TRUE(out.write("tmp.0003.img", "previous good picture"));
        char message[512];
        // The message is made from the reply's status, as the connection itself reports no error
        // for these replies.
        EXPECT_EQ(SaveURLToFile(server->url(c.path).c_str(), target.c_str(), 2, message, sizeof message),
                  SAVE_URL_RETRIEVE_FAILED);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(readFile(target), "previous good picture");
    }
    char message[512];
    // A good reply does replace the file, which shows that the picture was kept above because of
    // the status and not because the path could not be written.
    EXPECT_EQ(SaveURLToFile(server->url("/cam.jpg").c_str(), target.c_str(), 2, message, sizeof message), SAVE_URL_OK);
    EXPECT_EQ(readFile(target), picture);
}

// Hostile replies: each ends with a clear error within the time-out and
// nothing written over the previous picture.
TEST_F(RedirectTest, hostile_replies_end_cleanly)
{
    // Bounds each download, so a reply that is not refused at once cannot hold up the test for
    // long.
    DownloadTimeout shortTimeout(3);
    // The first reply has a header line of 1,048,576 bytes and must be refused for its size,
    // although a proper end and a body follow it. The others are short and complete, so only their
    // Location can be the reason.
    const struct {
        const char* name;
        FaultServer::Handler handler;
        Http_Error_Code expected;
    } cases[] = {
        { "1 MB header", FaultServer::reply("HTTP/1.0 200 OK\r\nX-Long: " + std::string(1 << 20, 'h') + "\r\n\r\nbody"),
          HTTP_ERROR_HEADER_TOO_LARGE },
        { "redirect to a file", FaultServer::reply("HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"),
          HTTP_ERROR_BAD_REDIRECT },
        { "redirect to a non-HTTP scheme", FaultServer::reply("HTTP/1.0 301 Moved\r\nLocation: gopher://127.0.0.1/x\r\n\r\n"),
          HTTP_ERROR_BAD_REDIRECT },
        // A space would split the next request line.
        { "redirect with a space", FaultServer::reply("HTTP/1.0 301 Moved\r\nLocation: /a b\r\n\r\n"),
          HTTP_ERROR_BAD_REDIRECT },
    };
    TempDir out { "vistaro-out" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        ASSERT_TRUE(server.start(c.handler));
        // Each reply is fetched twice: here for the exact error code, then through SaveURLToFile
        // for the message and the untouched file.
        Result got = fetch(server.url("/cam.jpg"));
        EXPECT_EQ(got.err, c.expected) << HTTPConnection::getErrorMessage(got.err);
        ASSERT_TRUE(out.write("tmp.img", "previous"));
        char message[512];
        EXPECT_EQ(SaveURLToFile(server.url("/cam.jpg").c_str(), out.file("tmp.img").c_str(), 2, message, sizeof message),
                  SAVE_URL_RETRIEVE_FAILED);
        EXPECT_STREQ(message, HTTPConnection::getErrorMessage(c.expected));
        EXPECT_EQ(readFile(out.file("tmp.img")), "previous");
    }
}

} // namespace
