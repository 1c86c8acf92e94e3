// Against a real nginx on loopback: dates, error pages, sizes and the
// request as a real server reads it.
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"

#include "tests/net/DateTestHelpers.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/NginxServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class NginxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NginxServer::available())
            GTEST_SKIP() << "nginx is not installed";
        // The NUL in the middle catches code that treats a picture as a C string. sizeof less one
        // keeps it and drops only the terminator.
        static const char kJpeg[] = "\xff\xd8\xff\xe0 still image \0 with a NUL \xff\xd9";
        image.assign(kJpeg, sizeof kJpeg - 1);
        big.resize(100000);
        // The pattern repeats every 251 bytes, which does not divide a power-of-two buffer size,
        // so a block that is lost, doubled or out of place changes the content.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i % 251);
        ASSERT_TRUE(root.write("cam.jpg", image));
        ASSERT_TRUE(root.write("big.bin", big));
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }

    // The order matters: members are made from top to bottom, and server takes its path from root.
    TempDir root { "vistaro-www" };
    TempDir out { "vistaro-out" };
    NginxServer server { root.path() };
    std::string image, big;
};

TEST_F(NginxTest, freshness_from_modification_time)
{
    // With 2 passed to SaveURLToFile, a picture from two days ago is still accepted and one from
    // three days ago is refused with result 20.
    const struct {
        int daysAgo;
        int expected;
    } cases[] = { { 0, 0 }, { 2, 0 }, { 3, 20 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysAgo);
        // Today's case uses the present time, because noon today would lie in the future for a
        // test run in the morning.
        ASSERT_TRUE(NginxServer::setModificationTime(root.file("cam.jpg"),
                                                     c.daysAgo == 0 ? std::time(nullptr) : localNoonDaysAgo(c.daysAgo)));
        std::string target = out.file("tmp.img");
        // Removes the file of the pass before, so that an old copy cannot satisfy the content
        // check.
        std::remove(target.c_str());
        char message[512];
        int result = SaveURLToFile(server.url("/cam.jpg").c_str(), target.c_str(), 2, message, sizeof message);
        EXPECT_EQ(result, c.expected) << message;
        if (c.expected == 0)
            EXPECT_EQ(readFile(target), image);
        else
            EXPECT_STREQ(message, "Camera Image is too old (3 days old)");
    }
}

TEST_F(NginxTest, not_found_page_is_content)
{
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(server.url("/missing.jpg").c_str(), nullptr, 0, 1.0f, &err);
    // At this level a 404 is a completed exchange: retrieve succeeds and the server's error page
    // is the content. It is SaveURLToFile that turns such a status into a failure.
    ASSERT_EQ(c.retrieve(&err), 0);
    EXPECT_EQ(std::string(c.getHeaderText()).rfind("HTTP/1.1 404 Not Found", 0), 0u);
    EXPECT_NE(std::string(c.getContent()).find("404 Not Found"), std::string::npos);
    EXPECT_EQ(c.getNumericalHeaderValue("content-length"), c.getContentLength());
}

TEST_F(NginxTest, large_file_arrives_whole)
{
    // Set up before the connection, so that the growth of the receive buffer gets into the
    // captured log.
    LogCapture log;
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(server.url("/big.bin").c_str(), nullptr, 0, 1.0f, &err);
    ASSERT_EQ(c.retrieve(&err), 0) << HTTPConnection::getErrorMessage(err);
    ASSERT_EQ(c.getContentLength(), static_cast<int>(big.size()));
    EXPECT_EQ(std::string(c.getContent(), big.size()), big);
    // The body of 100,000 bytes does not fit in 65,536, so the buffer has to pass through this
    // size on its way up.
    EXPECT_NE(log.text().find("Reallocated receive buffer to 65536 bytes"), std::string::npos);
    EXPECT_NE(c.getHeaderValue("last-modified"), nullptr);
}

TEST_F(NginxTest, request_line_and_host_as_logged)
{
    Http_Error_Code err = HTTP_ERROR_NONE;
    // Asks for version 1.1, yet the log below must show HTTP/1.0 in the request line.
    HTTPConnection direct(server.url("/cam.jpg?t=1").c_str(), nullptr, 0, 1.1f, &err);
    ASSERT_EQ(direct.retrieve(&err), 0);
    // nginx takes an absolute request target as a proxy would.
    HTTPConnection proxied("http://camera.example/cam.jpg", "127.0.0.1", static_cast<unsigned>(server.port()), 1.0f,
                           &err);
    ASSERT_EQ(proxied.retrieve(&err), 0);
    EXPECT_EQ(std::string(proxied.getContent(), image.size()), image);
    EXPECT_EQ(server.accessLog(), "GET /cam.jpg?t=1 HTTP/1.0|127.0.0.1\n"
                                  "GET http://camera.example/cam.jpg HTTP/1.0|camera.example\n");
}

TEST_F(NginxTest, parallel_downloads_keep_their_own_state)
{
    // Makes cam.jpg too old while big.bin stays fresh, so the two downloads must end differently.
    ASSERT_TRUE(NginxServer::setModificationTime(root.file("cam.jpg"), localNoonDaysAgo(3)));
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    // Eight threads make five downloads each. With (t + i) % 2, thread 0 starts with the old
    // picture and thread 1 with the big file, and each then alternates, so refusals and successes
    // run side by side. A message or buffer shared between downloads would show up as a wrong
    // result.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Each thread writes to a file of its own, so a mismatch cannot come from two
                // threads saving to the same path.
                std::string target = out.file("tmp." + std::to_string(t) + ".img");
                char message[512];
                bool old = (t + i) % 2 == 0;
                int result = SaveURLToFile(server.url(old ? "/cam.jpg" : "/big.bin").c_str(), target.c_str(), 2,
                                           message, sizeof message);
                if (old ? (result != 20 || std::string(message) != "Camera Image is too old (3 days old)")
                        : (result != 0 || readFile(target) != big))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
