// HTTPS against a real nginx on loopback, with certificates the test makes:
// what is trusted, what is refused, and that each refusal says why.
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"
#include "net/TlsTransport.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/net/TestCertificates.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Holds the certificates, the served directory and the picture that the tests compare with. The
// extra CA file and VISTARO_CA_FILE belong to the whole process, so they are reset both before and
// after each test; a test then trusts only what it names itself.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        // Fatal in SetUp, which keeps the test body from running without certificates.
        ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
        // The picture holds a NUL, so its 27 bytes are counted out: 4 + 13 + 1 + 7 + 2.
        picture = std::string("\xff\xd8\xff\xe0 tls picture \0 bytes \xff\xd9", 27);
        ASSERT_TRUE(root.write("cam.jpg", picture));
        unsetenv("VISTARO_CA_FILE");
        setExtraCaFile("");
    }
    void TearDown() override
    {
        // Runs after failed tests too, so a CA named by one test does not make the next one trust
        // it.
        unsetenv("VISTARO_CA_FILE");
        setExtraCaFile("");
    }

    // An nginx serving root over TLS with the named certificate.
    std::unique_ptr<NginxServer> serve(const std::string& cert, const std::string& extra = "")
    {
        // The caller must keep the returned pointer for as long as it fetches, because it alone
        // owns the server. A failed start is reported but the object is still returned, as a fatal
        // assertion is not possible in a function with a result.
        auto server = std::make_unique<NginxServer>(root.path(), certs.nginxTls(cert) + extra);
        server->setListenOptions(" ssl");
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    }

    // Folds both stages into one code: the constructor's error if there is one, otherwise what
    // retrieve reports. content is left as it was when the connection has none, so a caller that
    // reuses a string must clear it first.
    Http_Error_Code fetch(const std::string& url, std::string* content = nullptr)
    {
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &err);
        if (err != HTTP_ERROR_NONE)
            return err;
        c.retrieve(&err);
        // Copies by length, because the picture contains a NUL and would be cut short as a C
        // string.
        if (content && c.getContent())
            content->assign(c.getContent(), static_cast<std::size_t>(c.getContentLength()));
        return err;
    }

    TestCertificates certs;
    TempDir root { "vistaro-www" };
    std::string picture;
};

TEST_F(HttpsTest, trusted_chain_from_the_setting_or_the_environment)
{
    // One server is asked three times, and only the client's trust changes in between, so each
    // different outcome comes from that change.
    auto server = serve("good");
    std::string url = server->url("https", "127.0.0.1", "/cam.jpg");
    // Nothing names the test CA yet: the system's store does not know it.
    EXPECT_EQ(fetch(url), HTTP_ERROR_CERT_UNTRUSTED);

    setExtraCaFile(certs.file("ca.pem"));
    std::string content;
    EXPECT_EQ(fetch(url, &content), HTTP_ERROR_NONE);
    EXPECT_EQ(content, picture);

    // Removes the setting before the variable is set, so that the second success can come only
    // from the environment.
    setExtraCaFile("");
    setenv("VISTARO_CA_FILE", certs.file("ca.pem").c_str(), 1);
    // fetch does not touch the string when there is no content; the picture from the earlier fetch
    // would otherwise pass the comparison.
    content.clear();
    EXPECT_EQ(fetch(url, &content), HTTP_ERROR_NONE);
    EXPECT_EQ(content, picture);
}

TEST_F(HttpsTest, each_refusal_has_its_own_code_and_message)
{
    // With the test CA trusted, the wrong-host and expired cases fail for their own reason and not
    // because the issuer is unknown.
    setExtraCaFile(certs.file("ca.pem"));
    auto wrong = serve("wrong");
    auto expired = serve("expired");
    auto self = serve("self");
    // Uses the good certificate so that only the protocol version is at fault. Current OpenSSL
    // allows TLS 1.0 only at security level 0, hence the cipher setting on the server's side.
    auto tls10 = serve("good", "ssl_protocols TLSv1; ssl_ciphers DEFAULT:@SECLEVEL=0;\n");
    FaultServer plain;
    ASSERT_TRUE(plain.start(FaultServer::reply("HTTP/1.0 200 OK\r\n\r\nnot tls")));
    std::string plainUrl = "https://127.0.0.1:" + std::to_string(plain.port()) + "/cam.jpg";
    // The pin travels in the URL's fragment, and with the right one a self-signed certificate is
    // accepted without any CA.
    std::string pinned = self->url("https", "127.0.0.1", "/cam.jpg#pin-sha256=" + certs.selfPin());
    std::string otherPin = self->url("https", "127.0.0.1", "/cam.jpg#pin-sha256=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    const struct {
        const char* name;
        std::string url;
        Http_Error_Code expected;
        const char* message;
    } cases[] = {
        { "wrong host", wrong->url("https", "127.0.0.1", "/cam.jpg"), HTTP_ERROR_CERT_WRONG_HOST,
          "Certificate is for another host name" },
        { "expired", expired->url("https", "127.0.0.1", "/cam.jpg"), HTTP_ERROR_CERT_EXPIRED, "Certificate expired" },
        { "self-signed, no pin", self->url("https", "127.0.0.1", "/cam.jpg"), HTTP_ERROR_CERT_UNTRUSTED,
          "Certificate not trusted" },
        { "self-signed, right pin", pinned, HTTP_ERROR_NONE, "None" },
        { "self-signed, other pin", otherPin, HTTP_ERROR_PIN_MISMATCH, "Certificate key does not match the pinned key" },
        // A pin accepts exactly that key, never another trusted one.
        { "trusted, other pin", wrong->url("https", "127.0.0.1", "/cam.jpg#pin-sha256=" + certs.selfPin()),
          HTTP_ERROR_PIN_MISMATCH, "Certificate key does not match the pinned key" },
        { "TLS 1.0 only", tls10->url("https", "127.0.0.1", "/cam.jpg"), HTTP_ERROR_TLS_HANDSHAKE, "TLS handshake failed" },
        { "not TLS at all", plainUrl, HTTP_ERROR_TLS_HANDSHAKE, "TLS handshake failed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        EXPECT_EQ(fetch(c.url, &content), c.expected);
        EXPECT_STREQ(HTTPConnection::getErrorMessage(c.expected), c.message);
        // A refused connection must not deliver a single byte of the page; the picture may arrive
        // only when the code is HTTP_ERROR_NONE.
        EXPECT_EQ(content, c.expected == HTTP_ERROR_NONE ? picture : "");
    }
}

// A server that sends its certificate followed by 100 more: refused at
// once, never walked.
TEST_F(HttpsTest, chain_of_a_hundred_certificates_is_refused)
{
    setExtraCaFile(certs.file("ca.pem"));
    // The test CA, then 100 intermediates each signed by the one before,
    // then the server's certificate: sent leaf first, every intermediate.
    std::string make = "cd " + root.path() + " && cp " + certs.file("ca.pem") + " c0.pem && cp " + certs.file("ca.key")
        + " c0.key && printf 'basicConstraints=critical,CA:TRUE\\n' > ca.ext"
        + " && printf 'subjectAltName=IP:127.0.0.1\\n' > leaf.ext && for i in $(seq 101); do p=$((i-1));"
        + " openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out c$i.key 2>/dev/null &&"
        + " openssl req -new -key c$i.key -subj /CN=c$i -out c$i.csr && e=ca.ext && [ $i = 101 ] && e=leaf.ext;"
        + " openssl x509 -req -in c$i.csr -CA c$p.pem -CAkey c$p.key -CAcreateserial -days 2 -extfile $e -out c$i.pem"
        + " 2>/dev/null || exit 1; done && for i in $(seq 101 -1 1); do cat c$i.pem; done > long.pem";
    // In the script, c1 is signed by c0, c2 by c1 and so on up to c101, the server's own. The file
    // is written from c101 down to c1, which makes 101 certificates; c0, the CA, is not sent.
    ASSERT_EQ(std::system(make.c_str()), 0);
    NginxServer server(root.path(), "ssl_certificate " + root.file("long.pem") + ";\nssl_certificate_key " + root.file("c101.key") + ";\n");
    server.setListenOptions(" ssl");
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // The same five seconds serve as the bound below, so a client that worked on the chain until
    // the time-out would fail both checks.
    DownloadTimeout shortTimeout(5);
    auto start = Clock::now();
    Http_Error_Code err = fetch(server.url("https", "127.0.0.1", "/cam.jpg"));
    EXPECT_EQ(err, HTTP_ERROR_CERT_UNTRUSTED) << HTTPConnection::getErrorMessage(err);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A CA file that is missing or holds no certificate ends the fetch with its own code. Falling back
// to the system's store would instead show up here as an untrusted certificate and hide the wrong
// setting.
TEST_F(HttpsTest, unreadable_trusted_certificates_file_is_its_own_error)
{
    auto server = serve("good");
    setExtraCaFile(root.file("no-such-ca.pem"));
    EXPECT_EQ(fetch(server->url("https", "127.0.0.1", "/cam.jpg")), HTTP_ERROR_CA_FILE);
    ASSERT_TRUE(root.write("junk.pem", "not a certificate\n"));
    setExtraCaFile(root.file("junk.pem"));
    EXPECT_EQ(fetch(server->url("https", "127.0.0.1", "/cam.jpg")), HTTP_ERROR_CA_FILE);
}

TEST_F(HttpsTest, silent_server_ends_the_handshake_at_the_time_out)
{
    // The peer takes the connection but never answers the handshake, so the time-out must hold in
    // that phase too, before any HTTP is spoken.
    DownloadTimeout shortTimeout(1);
    FaultServer silent;
    ASSERT_TRUE(silent.start(FaultServer::silent()));
    LogCapture log;
    auto start = Clock::now();
    EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(silent.port()) + "/"), HTTP_ERROR_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpsTest, download_saves_over_https_and_ipv6)
{
    setExtraCaFile(certs.file("ca.pem"));
    auto server = std::make_unique<NginxServer>(root.path(), certs.nginxTls("good"));
    // This test also fetches from [::1], so it sets up its own server with the second argument
    // instead of calling serve().
    server->setListenOptions(" ssl", true);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    TempDir out { "vistaro-out" };
    for (const std::string& host : { std::string("127.0.0.1"), std::string("[::1]") }) {
        SCOPED_TRACE(host);
        char message[512];
        std::string target = out.file("tmp.0001.img");
        // Both rounds write to the same path. Without the removal, the picture saved over IPv4
        // would satisfy the comparison for IPv6.
        std::remove(target.c_str());
        EXPECT_EQ(SaveURLToFile(server->url("https", host, "/cam.jpg").c_str(), target.c_str(), 2, message, sizeof message),
                  0)
            << message;
        EXPECT_EQ(readFile(target), picture);
    }
}

// A name: the server name goes in the handshake (SNI), and the certificate
// must carry that name. openssl s_server hands out the certificate for
// camera.example only to a handshake that names it, another one otherwise.
TEST_F(HttpsTest, host_name_is_sent_and_checked)
{
    std::string failure;
    bool ran = runInPrivateNetwork(
        "nameserver 127.0.0.1\n", "127.0.0.1 camera.example other.example\n", [&]() -> std::string {
            setExtraCaFile(certs.file("ca.pem"));
            int port = freeLoopbackPort();
            pid_t pid = fork();
            if (pid == 0) {
                int devnull = open("/dev/null", O_RDWR);
                // Points standard input, output and error at /dev/null, so s_server neither reads
                // the test's input nor mixes its messages into the test's output.
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
                std::string accept = "127.0.0.1:" + std::to_string(port);
                // The certificate given with -cert is the default, and the one given with -cert2
                // is used when the handshake names camera.example. -www makes s_server answer a
                // request with a status page, which gives fetch a complete HTTP reply.
                execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-www", "-cert", certs.file("wrong.pem").c_str(),
                       "-key", certs.file("wrong.key").c_str(), "-servername", "camera.example", "-cert2",
                       certs.file("good.pem").c_str(), "-key2", certs.file("good.key").c_str(), static_cast<char*>(nullptr));
                // Reached only if openssl could not be started. _exit leaves the child at once,
                // without running the exit handlers it inherited from the test process.
                _exit(127);
            }
            std::string result;
            // The child needs time to open its port. If it never does, the text set here makes the
            // later steps skip their fetches.
            if (!waitForLoopbackPort(port, 5000))
                result = "openssl s_server did not start";
            std::string p = std::to_string(port);
            Http_Error_Code err = HTTP_ERROR_NONE;
            // Each step runs only while result is empty, so the first failure is the one reported,
            // and control still reaches the clean-up below.
            if (result.empty() && (err = fetch("https://camera.example:" + p + "/")) != HTTP_ERROR_NONE)
                result = std::string("camera.example: ") + HTTPConnection::getErrorMessage(err);
            // By address no name is sent: the other certificate comes, for
            // other.example, and is refused for 127.0.0.1.
            if (result.empty() && (err = fetch("https://127.0.0.1:" + p + "/")) != HTTP_ERROR_CERT_WRONG_HOST)
                result = std::string("127.0.0.1: ") + HTTPConnection::getErrorMessage(err);
            // Reached on each path through the callback, since the failures above only fill
            // result. s_server runs until it is killed, and waitpid then collects it so that no
            // zombie process remains.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return result;
        },
        &failure);
    if (!ran)
        GTEST_SKIP() << "no private network namespace here";
    // Comparing with the empty string, rather than testing for it, prints the description of the
    // failed step.
    EXPECT_EQ(failure, "");
}

} // namespace
