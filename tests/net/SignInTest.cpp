// Digest sign-in: the RFC 7616 examples, Apache httpd's mod_auth_digest on
// loopback (MD5), and a scripted camera for SHA-256 and bad challenges.
#include "net/SignIn.h"
#include "net/HTTPConnection.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SignIn, digest_answers_match_the_rfc_examples)
{
    DigestChallenge challenge;
    // Basic comes first in the list, yet Digest must be chosen. The comma inside the quoted qop
    // value must not end that field.
    std::vector<std::string> offered = { "Basic realm=\"x\"",
                                         "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
                                         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                                         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"" };
    ASSERT_EQ(chooseSignIn(offered, &challenge), SignInScheme::Digest);
    const struct {
        const char* algorithm;
        const char* response;
    } cases[] = {
        { "MD5", "8ca523f5e9506fed4657c9700eebdbec" },
        { "SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        // Both examples share realm, nonce and opaque, so the parsed challenge is reused and only
        // its algorithm is replaced.
        challenge.algorithm = c.algorithm;
        std::string answer;
        // The last argument fixes the client nonce. The response hash depends on it, so the
        // published values can be reproduced only with this one.
        ASSERT_EQ(digestAuthorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html", &answer,
                                      "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"),
                  DigestOutcome::Ok);
        EXPECT_NE(answer.find(std::string("response=\"") + c.response + "\""), std::string::npos) << answer;
        EXPECT_NE(answer.find("uri=\"/dir/index.html\""), std::string::npos);
        EXPECT_NE(answer.find("qop=auth, nc=00000001"), std::string::npos);
        EXPECT_NE(answer.find("opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""), std::string::npos);
    }
    challenge.algorithm = "SHA-512-256";
    std::string answer;
    EXPECT_EQ(digestAuthorization(challenge, "u", "p", "GET", "/", &answer), DigestOutcome::UnknownAlgorithm);
    challenge.algorithm = "MD5";
    // With a known algorithm restored, the refusal can only come from the qop list, which no
    // longer offers plain "auth".
    challenge.qop = "auth-int";
    EXPECT_EQ(digestAuthorization(challenge, "u", "p", "GET", "/", &answer), DigestOutcome::NoAuthQop);
    EXPECT_EQ(chooseSignIn({ "Basic realm=\"cam\"" }, &challenge), SignInScheme::Basic);
    EXPECT_EQ(chooseSignIn({ "Negotiate" }, &challenge), SignInScheme::None);
}

// Apache httpd in the foreground (-X), its own configuration in a temp
// directory, Digest sign-in on everything it serves.
class ApacheDigest {
public:
    // Does not report failure itself: if a step fails, m_pid stays at -1, so callers have to check
    // running() before using url().
    explicit ApacheDigest(const std::string& realm)
    {
        // The configuration names www-data as the server's user, so when started by root that
        // account must be able to enter the directory and read the files in it.
        chmod(m_dir.path().c_str(), 0755);
        m_dir.write("cam.jpg", picture());
        // htdigest's line: user:realm:MD5(user:realm:password).
        std::string hash = "printf 'cam:" + realm + ":s3cret' | md5sum | cut -d' ' -f1";
        FILE* p = popen(hash.c_str(), "r");
        char digest[64] = "";
        if (!p || !std::fgets(digest, sizeof digest, p))
            return;
        pclose(p);
        std::string h(digest);
        h.erase(h.find_last_not_of("\n") + 1);
        m_dir.write("digest", "cam:" + realm + ":" + h + "\n");
        chmod(m_dir.file("digest").c_str(), 0644);
        chmod(m_dir.file("cam.jpg").c_str(), 0644);
        // Another process can take the free port before Apache listens on it, so a failed start is
        // repeated with a new port, up to five times.
        for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt)
            startOnce(realm, freeLoopbackPort());
    }
    ~ApacheDigest()
    {
        // The body of a destructor runs before the members are destroyed, so the server is killed
        // and reaped while m_dir still exists.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    static bool available() { return access("/usr/sbin/apache2", X_OK) == 0; }
    static std::string picture() { return std::string("\xff\xd8\xff\xe0 apache picture \xff\xd9", 22); }
    bool running() const { return m_pid > 0; }
    std::string url(const std::string& userInfo) const
    {
        return "http://" + userInfo + "@127.0.0.1:" + std::to_string(m_port) + "/cam.jpg";
    }
    std::string errorLog() const { return readFile(m_dir.file("error.log")); }

private:
    // Writes the configuration, starts Apache in a child process and waits until the port answers.
    // Sets m_pid and m_port only on success; otherwise the child has been reaped and the
    // constructor can try again.
    void startOnce(const std::string& realm, int port)
    {
        const std::string m = "/usr/lib/apache2/modules/";
        const std::string& d = m_dir.path();
        std::string conf = "ServerRoot " + d + "\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port)
            + "\nPidFile " + d + "/httpd.pid\nErrorLog " + d + "/error.log\nLogLevel warn\n"
            + "LoadModule mpm_prefork_module " + m + "mod_mpm_prefork.so\n"
            + "LoadModule authn_core_module " + m + "mod_authn_core.so\n"
            + "LoadModule authn_file_module " + m + "mod_authn_file.so\n"
            + "LoadModule authz_core_module " + m + "mod_authz_core.so\n"
            + "LoadModule authz_user_module " + m + "mod_authz_user.so\n"
            + "LoadModule auth_digest_module " + m + "mod_auth_digest.so\n"
            + "User www-data\nGroup www-data\nDocumentRoot " + d + "\n"
            + "<Location />\n  AuthType Digest\n  AuthName \"" + realm + "\"\n  AuthDigestProvider file\n"
            + "  AuthUserFile " + d + "/digest\n  Require valid-user\n</Location>\n";
        m_dir.write("httpd.conf", conf);
        // With -X Apache stays a single foreground process, so the pid returned here is the server
        // itself and killing it is enough.
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string file = d + "/httpd.conf";
            execl("/usr/sbin/apache2", "apache2", "-X", "-f", file.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child without running the exit handlers
            // and buffered output it inherited from the test program.
            _exit(127);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // With WNOHANG this returns 0 while the child runs and its pid once it has ended, for
            // example because the port was taken. That call has also reaped it, so nothing is left
            // to kill.
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            if (waitForLoopbackPort(port, 50)) {
                m_pid = pid;
                m_port = port;
                return;
            }
        }
        // Still running after 5 seconds without answering. It is removed here because the
        // destructor only knows a server recorded in m_pid.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    TempDir m_dir { "vistaro-apache" };
    pid_t m_pid = -1;
    int m_port = 0;
};

struct Fetched {
    Http_Error_Code err = HTTP_ERROR_NONE;
    std::string content;
    int status = -1;
};

Fetched fetch(const std::string& url)
{
    Fetched f;
    // A URL or connection error reported by the constructor returns early, leaving the status at
    // -1 and the content empty.
    HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &f.err);
    if (f.err != HTTP_ERROR_NONE)
        return f;
    c.retrieve(&f.err);
    // Copies by length, so a zero byte inside an image would not cut it short.
    if (c.getContent())
        f.content.assign(c.getContent(), static_cast<std::size_t>(c.getContentLength()));
    f.status = c.getStatusCode();
    return f;
}

TEST(SignIn, apache_digest_md5_right_and_wrong_password)
{
    if (!ApacheDigest::available())
        GTEST_SKIP() << "apache2 is not installed";
    ApacheDigest apache("camera");
    ASSERT_TRUE(apache.running()) << apache.errorLog();
    LogCapture log;
    Fetched right = fetch(apache.url("cam:s3cret"));
    EXPECT_EQ(right.err, HTTP_ERROR_NONE) << HTTPConnection::getErrorMessage(right.err) << apache.errorLog();
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.content, ApacheDigest::picture());
    Fetched wrong = fetch(apache.url("cam:guess"));
    EXPECT_EQ(wrong.err, HTTP_ERROR_SIGN_IN_REFUSED);
    EXPECT_STREQ(HTTPConnection::getErrorMessage(wrong.err), "Sign-in refused: wrong user name or password");
    // Neither the right password nor the wrong one may show up in the log, although both were part
    // of the URL.
    EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
    EXPECT_EQ(log.text().find("guess"), std::string::npos);
}

// A camera that asks for Digest with the given algorithm and checks the
// answer the way a server does: from the fields the client sent.
FaultServer::Handler digestCamera(const std::string& algorithm, const std::string& password)
{
    // Algorithm and password are captured by value because the handler is called after
    // digestCamera has returned.
    return [algorithm, password](FaultServer::Peer& peer, const std::string& request) {
        std::smatch m;
        static const std::regex auth("Authorization: (Digest .*)\r\n");
        // A request without a Digest answer gets the challenge, so a successful sign-in takes two
        // requests: one to learn the nonce and one to answer it.
        if (!std::regex_search(request, m, auth)) {
            peer.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\", "
                      "algorithm="
                      + algorithm + ", qop=\"auth\"\r\n\r\n");
            return;
        }
        std::string header = m[1];
        // Accepts quoted and bare values and gives an empty string for a field that is not there.
        auto field = [&](const std::string& name) {
            std::smatch f;
            std::regex re(name + "=\"?([^\",]*)\"?");
            return std::regex_search(header, f, re) ? std::string(f[1]) : std::string();
        };
        DigestChallenge challenge;
        challenge.realm = "cam";
        challenge.nonce = "n0nce";
        challenge.algorithm = algorithm;
        challenge.qop = "auth";
        std::string expected;
        // Recomputes the answer with the camera's own password and the client's nonce, so the two
        // agree only if the passwords do. It uses the same function as the client, which leaves
        // the hash itself to be pinned by the RFC examples.
        digestAuthorization(challenge, field("username"), password, "GET", field("uri"), &expected, field("cnonce"));
        // A missing response reads as empty and fails the first check. The last check requires the
        // signed uri to equal the request line's target, including its query, such as
        // /snap.cgi?res=hi.
        bool good = header.find("response=\"" + field("response") + "\"") != std::string::npos
            && expected.find("response=\"" + field("response") + "\"") != std::string::npos
            && request.rfind("GET " + field("uri") + " ", 0) == 0;
        peer.send(good ? "HTTP/1.0 200 OK\r\n\r\n\xff\xd8 signed in"
                       : "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\", algorithm="
                          + algorithm + ", qop=\"auth\"\r\n\r\n");
    };
}

TEST(SignIn, digest_sha256_and_challenges_we_cannot_answer)
{
    // The client signs in with "pw" throughout; the password column is what the camera expects, so
    // "other" makes the client's password the wrong one.
    const struct {
        const char* name;
        std::string algorithm;
        std::string password;
        Http_Error_Code expected;
    } cases[] = {
        { "SHA-256", "SHA-256", "pw", HTTP_ERROR_NONE },
        { "SHA-256, wrong password", "SHA-256", "other", HTTP_ERROR_SIGN_IN_REFUSED },
        { "MD5 with a query in the URI", "MD5", "pw", HTTP_ERROR_NONE },
        { "unknown algorithm", "SHA-512-256", "pw", HTTP_ERROR_SIGN_IN_UNSUPPORTED },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer camera;
        ASSERT_TRUE(camera.start(digestCamera(c.algorithm, c.password)));
        std::string url = "http://user:pw@127.0.0.1:" + std::to_string(camera.port()) + "/snap.cgi?res=hi";
        Fetched got = fetch(url);
        EXPECT_EQ(got.err, c.expected) << HTTPConnection::getErrorMessage(got.err);
        if (c.expected == HTTP_ERROR_NONE) {
            EXPECT_EQ(got.content, "\xff\xd8 signed in");
        }
        camera.stop();
        // One answer to the challenge, never a loop.
        EXPECT_LE(camera.requests().size(), 2u);
    }
}

} // namespace
