// Trying a camera before it is added: the real downloader against nginx on
// loopback and a name that does not resolve in a network of the test's own,
// the real loader, and nothing left behind.
#include "display/CameraProbe.h"

#include "core/Log.h"
#include "imaging/Image.h"
#include "net/HTTPConnection.h"
#include "net/TlsTransport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

void writeJpeg(const std::string& path, long w, long h)
{
    Bmp_Error_Code err = Bmp_Success;
    Image img(w, h, 90, 90, Image_Pattern_Ramp, Image_Color_TrueColor, &err);
    ASSERT_EQ(err, Bmp_Success);
    img.SetName(path.c_str());
    ASSERT_EQ(img.SaveJpeg(&err), 0);
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A JPEG whose header claims width x height: the pixels never come.
void writeClaimedSize(const std::string& from, const std::string& to, unsigned width, unsigned height)
{
    std::string bytes = bytesOf(from);
    std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 255);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 255);
    std::ofstream(to, std::ios::binary) << bytes;
}

// The size of a JPEG in memory, read back through the loader.
bool sizeOfJpeg(const std::vector<unsigned char>& jpeg, const TempDir& dir, long* w, long* h)
{
    std::string path = dir.file("check.jpg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    Bmp_Error_Code err = Bmp_Success;
    Image back(path.c_str(), &err);
    if (err != Bmp_Success)
        return false;
    *w = back.GetWidth();
    *h = back.GetHeight();
    return back.GetFormatType() == Image_Format_JPEG;
}

class CameraProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log::resetForTesting();
        Log::disable();
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        writeJpeg(www.file("wide.jpg"), 640, 480);
        writeJpeg(www.file("small.jpg"), 200, 100);
        writeClaimedSize(www.file("small.jpg"), www.file("huge.jpg"), 60000, 60000);
        ASSERT_TRUE(www.write("page.html", "<html>not a picture</html>"));
        server = std::make_unique<NginxServer>(www.path());
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
        // The probe's private files go here, so the test sees they are gone.
        setenv("TMPDIR", scratch.path().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        server.reset();
        Log::resetForTesting();
    }
    bool scratchEmpty() const { return fs::is_empty(scratch.path()); }

    TempDir www { "vistaro-probe-www" };
    TempDir scratch { "vistaro-probe-tmp" };
    TempDir check { "vistaro-probe-check" };
    std::unique_ptr<NginxServer> server;
};

TEST_F(CameraProbe, a_picture_gives_its_size_and_a_thumbnail_at_most_320_wide)
{
    struct Case {
        const char* path;
        int width, height;
        long thumbWidth, thumbHeight;
    } cases[] = {
        { "/wide.jpg", 640, 480, 320, 240 },
        { "/small.jpg", 200, 100, 200, 100 }, // never enlarged
    };
    for (const Case& c : cases) {
        ProbeResult r = probeCamera(server->url(c.path));
        EXPECT_TRUE(r.ok) << c.path << ": " << r.message;
        EXPECT_EQ(r.width, c.width) << c.path;
        EXPECT_EQ(r.height, c.height) << c.path;
        EXPECT_EQ(r.message, "File downloaded OK");
        long w = 0, h = 0;
        ASSERT_TRUE(sizeOfJpeg(r.thumbnail, check, &w, &h)) << c.path;
        EXPECT_EQ(w, c.thumbWidth) << c.path;
        EXPECT_EQ(h, c.thumbHeight) << c.path;
        EXPECT_TRUE(scratchEmpty()) << "nothing is kept";
    }
}

TEST_F(CameraProbe, failures_carry_the_downloaders_and_the_loaders_own_messages)
{
    struct Case {
        std::string url;
        std::string message;
    } cases[] = {
        { server->url("/missing.jpg"), "HTTP 404 Not Found" },
        { server->url("/page.html"), bmpErrorText(Bmp_Unknown_Format) },
        { server->url("/huge.jpg"), bmpErrorText(Bmp_Out_Of_Memory) }, // refused before its pixels
        { "file:///etc/passwd", HTTPConnection::getErrorMessage(HTTP_ERROR_UNSUPPORTED_PROTOCOL) },
        { "http://127.0.0.1:1/", HTTPConnection::getErrorMessage(HTTP_ERROR_CONNECT) },
    };
    for (const Case& c : cases) {
        ProbeResult r = probeCamera(c.url);
        EXPECT_FALSE(r.ok) << c.url;
        EXPECT_EQ(r.message, c.message) << c.url;
        EXPECT_TRUE(r.thumbnail.empty()) << c.url;
        EXPECT_TRUE(scratchEmpty()) << c.url << ": nothing is kept";
    }
}

TEST_F(CameraProbe, thumbnails_of_files_on_disk)
{
    std::vector<unsigned char> jpeg;
    std::string message;
    ASSERT_TRUE(jpegThumbnailOfFile(www.file("wide.jpg"), 160, jpeg, message)) << message;
    long w = 0, h = 0;
    ASSERT_TRUE(sizeOfJpeg(jpeg, check, &w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_FALSE(jpegThumbnailOfFile(www.file("none.jpg"), 160, jpeg, message));
    EXPECT_EQ(message, bmpErrorText(Bmp_File_Error));
    EXPECT_TRUE(jpeg.empty());
    EXPECT_FALSE(jpegThumbnailOfFile(www.file("page.html"), 160, jpeg, message));
    EXPECT_EQ(message, bmpErrorText(Bmp_Unknown_Format));
    EXPECT_TRUE(scratchEmpty());
}

// Over TLS the probe checks the certificate as a camera's download does.
TEST_F(CameraProbe, a_certificate_the_box_does_not_trust_says_so)
{
    unsetenv("TMPDIR"); // the certificates and nginx's files live elsewhere
    TempDir certs { "vistaro-probe-certs" };
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                       " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "
        + certs.file("cam.key") + " -out " + certs.file("cam.pem") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
    NginxServer tls(www.path(), "ssl_certificate " + certs.file("cam.pem") + ";\nssl_certificate_key " + certs.file("cam.key") + ";\n");
    tls.setListenOptions(" ssl");
    std::string why;
    ASSERT_TRUE(tls.start(&why)) << why;
    setenv("TMPDIR", scratch.path().c_str(), 1);
    std::string url = tls.url("https", "127.0.0.1", "/wide.jpg");

    ProbeResult untrusted = probeCamera(url);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.message, HTTPConnection::getErrorMessage(HTTP_ERROR_CERT_UNTRUSTED));

    // Trusted through the extra certificates file, the same camera works.
    setExtraCaFile(certs.file("cam.pem"));
    ProbeResult trusted = probeCamera(url);
    setExtraCaFile("");
    EXPECT_TRUE(trusted.ok) << trusted.message;
    EXPECT_EQ(trusted.width, 640);
    EXPECT_TRUE(scratchEmpty());
}

TEST(CameraProbeLookup, a_name_that_does_not_resolve_says_so)
{
    std::string failure;
    bool ran = runInPrivateNetwork(
        "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", "127.0.0.1 localhost\n",
        [] {
            StubResolver dns({});
            if (!dns.listening())
                return std::string("stub resolver not listening");
            ProbeResult r = probeCamera("http://camera.invalid/now.jpg");
            if (r.ok || r.message != HTTPConnection::getErrorMessage(HTTP_ERROR_ADDRESS))
                return "got: " + r.message;
            return std::string();
        },
        &failure);
    if (!ran)
        GTEST_SKIP() << "no private network and mount namespace here (needs root)";
    EXPECT_EQ(failure, "");
}

} // namespace
