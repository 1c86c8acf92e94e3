// MJPEG-only cameras: the first whole JPEG part of a multipart stream is the
// picture. A real MJPEG server (ffmpeg) and scripted cameras with odd
// boundaries and broken streams.
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What one fetch gave; content stays empty unless err is HTTP_ERROR_NONE.
struct Fetched {
    Http_Error_Code err = HTTP_ERROR_NONE;
    std::string content;
};

// Fetches url once and copies the result out before the connection goes away. The return value of
// retrieve is not used, as the callers compare the error code itself.
Fetched fetch(const std::string& url)
{
    Fetched f;
    HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &f.err);
    if (f.err != HTTP_ERROR_NONE)
        return f;
    c.retrieve(&f.err);
    // Bytes that came before an error are dropped, so the failing cases can expect an empty
    // content.
    if (c.getContent() && f.err == HTTP_ERROR_NONE)
        f.content.assign(c.getContent(), static_cast<std::size_t>(c.getContentLength()));
    return f;
}

// Looks only at the start and end markers, not at what lies between. The size test comes first and
// keeps size() - 2 from wrapping round on an empty or one-byte string.
bool isWholeJpeg(const std::string& bytes)
{
    return bytes.size() > 4 && bytes.compare(0, 2, "\xff\xd8") == 0 && bytes.compare(bytes.size() - 2, 2, "\xff\xd9") == 0;
}

TEST(Mjpeg, ffmpeg_stream_gives_its_first_picture)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    int port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    pid_t pid = fork();
    // The child becomes ffmpeg, with its standard streams on /dev/null so that it neither reads
    // the terminal nor mixes its output with the test's.
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/stream.mjpg";
        execl("/usr/bin/ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
              "testsrc=size=320x240:rate=10", "-f", "mpjpeg", "-q:v", "5", "-listen", "1", "-content_type",
              "multipart/x-mixed-replace;boundary=ffmpeg", url.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves at once, without running the exit handlers
        // or flushing the buffers copied from the test process.
        _exit(127);
    }
    // ffmpeg serves one client: no probe connection, the fetch itself
    // retries until ffmpeg listens. (Its server also claims a chunked body
    // that it never chunks; the multipart reader does not depend on it.)
    Fetched got;
    // Only a refused or failed connection is tried again, every 100 ms for up to 20 seconds. Any
    // other result, good or bad, ends the loop, because by then ffmpeg has had its one client.
    auto until = Clock::now() + std::chrono::seconds(20);
    do {
        got = fetch("http://127.0.0.1:" + std::to_string(port) + "/stream.mjpg");
        if (got.err != HTTP_ERROR_CONNECT)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < until);
    // Stopped and reaped before the assertions: a failing ASSERT leaves the function, and ffmpeg
    // would then go on running. waitpid keeps the killed child from staying behind as a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(got.err, HTTP_ERROR_NONE) << HTTPConnection::getErrorMessage(got.err);
    EXPECT_TRUE(isWholeJpeg(got.content)) << got.content.size();
    EXPECT_GT(got.content.size(), 1000u);
}

// 3017 bytes: 4 + 3000 + 11 + 2. The 11 are a line that looks just like the delimiter of boundary
// "frame", so a reader that searches for the delimiter instead of counting the part's length would
// cut the picture before its end marker.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(3000, 'p') + "\r\n--frame\r\n" + "\xff\xd9";
// A ten-byte picture with nothing boundary-like inside, for the streams that give no part length.
const std::string kJpeg2 = std::string("\xff\xd8", 2) + "second" + "\xff\xd9";

// There is no Content-Length, so the response does not say where the stream ends.
std::string head(const std::string& type)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
}

// Sends the stream in small pieces, then keeps it open as a camera does.
FaultServer::Handler stream(std::string bytes)
{
    // The handler holds its own copy of the bytes, since it runs after stream() has returned. It
    // gives up as soon as a send fails.
    return [bytes](FaultServer::Peer& peer, const std::string&) {
        // The kJpeg stream needs several sends, so the picture arrives in pieces and the reader
        // has to put it together. substr shortens the last piece by itself.
        for (std::size_t at = 0; at < bytes.size(); at += 700)
            if (!peer.send(bytes.substr(at, 700)))
                return;
        // The connection is not closed after the last byte, so a client cannot take a close as the
        // end of the picture.
        while (peer.pause(50)) {
        }
    };
}

TEST(Mjpeg, boundaries_and_parts_of_every_form)
{
    // By the standard a delimiter is two dashes and the boundary parameter. Cases two and three
    // break this: "--myboundary" is used in the stream with no dashes added, and "b0undary" comes
    // with four. The fourth must pass over "hello" and take the second part; the last has bare LF
    // line ends and an empty part header.
    const struct {
        const char* name;
        std::string bytes;
        std::string picture;
    } cases[] = {
        { "per-part length (the length covers a boundary-like line)",
          head("multipart/x-mixed-replace;boundary=frame") + "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: "
              + std::to_string(kJpeg.size()) + "\r\n\r\n" + kJpeg + "\r\n--frame\r\n",
          kJpeg },
        { "quoted, with its leading dashes, no lengths",
          head("multipart/x-mixed-replace; boundary=\"--myboundary\"") + "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n"
              + kJpeg2 + "\r\n--myboundary\r\nContent-Type: image/jpeg\r\n\r\n",
          kJpeg2 },
        { "parameter without dashes, stream with four",
          head("multipart/x-mixed-replace;boundary=b0undary") + "preamble\r\n----b0undary\r\nContent-Type: image/jpeg\r\n\r\n"
              + kJpeg2 + "\r\n----b0undary--\r\n",
          kJpeg2 },
        { "first part not a picture",
          head("multipart/x-mixed-replace;boundary=x") + "--x\r\nContent-Type: text/plain\r\n\r\nhello\r\n--x\r\n"
              + "Content-Type: image/jpeg\r\n\r\n" + kJpeg2 + "\r\n--x\r\n",
          kJpeg2 },
        { "LF line ends, part without headers",
          head("multipart/x-mixed-replace;boundary=lf") + "--lf\n\n" + kJpeg2 + "\n--lf\n", kJpeg2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer camera;
        // A new camera for each case, so no connection or leftover bytes pass from one case to the
        // next.
        ASSERT_TRUE(camera.start(stream(c.bytes)));
        auto start = Clock::now();
        Fetched got = fetch(camera.url("/video.mjpg"));
        EXPECT_EQ(got.err, HTTP_ERROR_NONE) << HTTPConnection::getErrorMessage(got.err);
        EXPECT_EQ(got.content, c.picture);
        // Read up to the picture, then closed: no waiting for the stream.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(Mjpeg, broken_streams_end_with_a_clear_error)
{
    // Keeps the case that can only end by time-out short; the former value comes back when the
    // test ends.
    DownloadTimeout shortTimeout(2);
    const struct {
        const char* name;
        std::string bytes;
        // True sends the bytes as a plain reply, false keeps the stream open. The three open
        // streams that expect HTTP_ERROR_BAD_MULTIPART therefore need the reader to give up by
        // itself: if it went on waiting for more, the error would be HTTP_ERROR_TIMEOUT, as in the
        // last case.
        bool close;
        Http_Error_Code expected;
    } cases[] = {
        { "boundary of 10,000 bytes", head("multipart/x-mixed-replace;boundary=" + std::string(10000, 'b')), false,
          HTTP_ERROR_BAD_MULTIPART },
        { "part header without end",
          head("multipart/x-mixed-replace;boundary=x") + "--x\r\nContent-Type: image/jpeg\r\nX-Pad: " + std::string(40000, 'h'),
          false, HTTP_ERROR_BAD_MULTIPART },
        { "no boundary parameter", head("multipart/x-mixed-replace") + "--x\r\n\r\n" + kJpeg2, false,
          HTTP_ERROR_BAD_MULTIPART },
        { "closed before a whole picture",
          head("multipart/x-mixed-replace;boundary=x") + "--x\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8half", true,
          HTTP_ERROR_BAD_MULTIPART },
        { "never a whole part", head("multipart/x-mixed-replace;boundary=x") + "--x\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8",
          false, HTTP_ERROR_TIMEOUT },
    };
    TempDir out { "vistaro-out" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer camera;
        ASSERT_TRUE(camera.start(c.close ? FaultServer::reply(c.bytes) : stream(c.bytes)));
        // Written anew for each case, so a file spoiled by one case cannot make the next one fail
        // or pass.
        ASSERT_TRUE(out.write("tmp.img", "previous"));
        auto start = Clock::now();
        char message[512];
        EXPECT_EQ(SaveURLToFile(camera.url("/video").c_str(), out.file("tmp.img").c_str(), 2, message, sizeof message),
                  SAVE_URL_RETRIEVE_FAILED);
        // The caller gets the connection's own text for the error, unchanged.
        EXPECT_STREQ(message, HTTPConnection::getErrorMessage(c.expected));
        // Six seconds leave room above the two-second time-out for a slow machine, yet still show
        // a reader that does not stop.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
        EXPECT_EQ(readFile(out.file("tmp.img")), "previous");
    }
}

// Servers that chunk a body even for an HTTP/1.0 request (ffmpeg's does).
TEST(Mjpeg, chunked_bodies_are_decoded)
{
    // The Content-Length is wrong on purpose. Chunked coding takes precedence over it, so the
    // first case must give the five bytes "abcde" and not stop after three.
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n";
    // Chunk sizes are hexadecimal. The first body is 4 + 1 bytes, with ";x=1" and the trailer left
    // out of the content; "10" promises 16 bytes but three come; "zz" is no number. In the last
    // case the chunks of 5, 4, 2 and 7 bytes split the picture after its start marker, and no
    // closing zero chunk follows, so the reader has to finish at the "--c" delimiter.
    const struct {
        const char* name;
        std::string response;
        Http_Error_Code expected;
        std::string content;
    } cases[] = {
        { "whole, with an extension and a trailer", chunkedHead + "\r\n4;x=1\r\nabcd\r\n1\r\ne\r\n0\r\nX-T: 1\r\n\r\n",
          HTTP_ERROR_NONE, "abcde" },
        { "cut short", chunkedHead + "\r\n10\r\nabc", HTTP_ERROR_TRUNCATED, "" },
        { "not chunked at all", chunkedHead + "\r\nzz\r\nabc\r\n", HTTP_ERROR_TRUNCATED, "" },
        { "an MJPEG stream in chunks",
          "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=c\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n--c\r\n\r\n"
              + std::string("4\r\n\r\n\xff\xd8\r\n2\r\n\xff\xd9\r\n7\r\n\r\n--c\r\n\r\n"),
          HTTP_ERROR_NONE, "\xff\xd8\xff\xd9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        ASSERT_TRUE(server.start(FaultServer::reply(c.response)));
        Fetched got = fetch(server.url("/x"));
        EXPECT_EQ(got.err, c.expected) << HTTPConnection::getErrorMessage(got.err);
        EXPECT_EQ(got.content, c.content);
    }
}

TEST(Mjpeg, download_saves_only_the_picture)
{
    FaultServer camera;
    // Two parts are sent, but the file must hold the ten bytes of one picture, without part
    // headers, delimiter or the second part.
    ASSERT_TRUE(camera.start(stream(head("multipart/x-mixed-replace;boundary=f") + "--f\r\nContent-Type: image/jpeg\r\n\r\n" + kJpeg2
                                    + "\r\n--f\r\nContent-Type: image/jpeg\r\n\r\n" + kJpeg2)));
    TempDir out { "vistaro-out" };
    char message[512];
    ASSERT_EQ(SaveURLToFile(camera.url("/video").c_str(), out.file("tmp.img").c_str(), 2, message, sizeof message), SAVE_URL_OK)
        << message;
    EXPECT_EQ(readFile(out.file("tmp.img")), kJpeg2);
}

} // namespace
