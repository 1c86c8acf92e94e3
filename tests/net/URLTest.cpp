/*
 * Runs the URL parser over tables of good and bad texts, then over null arguments and a very long
 * text. Each test first sets err to a code other than the one it expects, so a constructor that
 * forgets to write it fails the test.
 */
#include "net/URL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char* text;
    const char* protocol;
    const char* host;
    unsigned int port;
    const char* path;
    const char* rebuilt;
};

// A missing protocol becomes http, a missing port 80 and a missing path "/". A port is read from
// its leading digits, so "8x1" gives 8 and "abc" gives 0. A colon after the first slash of the
// path is no port. The rebuilt text drops port 80 for http but keeps 21 for ftp.
const ParseCase kParsed[] = {
    { "http://cam.example/img/a.jpg", "http", "cam.example", 80, "/img/a.jpg", "http://cam.example/img/a.jpg" },
    { "host/x", "http", "host", 80, "/x", "http://host/x" },
    { "http://host", "http", "host", 80, "/", "http://host/" },
    { "host:81", "http", "host", 81, "/", "http://host:81/" },
    { "http://host:80/a", "http", "host", 80, "/a", "http://host/a" },
    { "http://host:81/a", "http", "host", 81, "/a", "http://host:81/a" },
    { "http://host/cgi?t=12:30", "http", "host", 80, "/cgi?t=12:30", "http://host/cgi?t=12:30" },
    { "http://host:abc/p", "http", "host", 0, "/p", "http://host:0/p" },
    { "http://host:8x1/p", "http", "host", 8, "/p", "http://host:8/p" },
    { "HTTP://Host/p", "HTTP", "Host", 80, "/p", "HTTP://Host/p" },
    { "ftp://files:21", "ftp", "files", 21, "/", "ftp://files:21/" },
    // Only the first "://" splits; user names are not understood.
    { "http://user:pw@host/p", "http", "user", 0, "/p", "http://user:0/p" },
    { "a/b://c/d", "a/b", "c", 80, "/d", "a/b://c/d" },
};

TEST(URL, splits_and_rebuilds)
{
    for (const auto& c : kParsed) {
        SCOPED_TRACE(c.text);
        Url_Error_Code err = URL_ERROR_OUT_OF_MEMORY;
        URL url(c.text, &err);
        // The assertion leaves the whole test, so rows after one that fails to parse are not
        // tried.
        ASSERT_EQ(err, URL_ERROR_NONE);
        EXPECT_STREQ(url.getProtocol(), c.protocol);
        EXPECT_STREQ(url.getHost(), c.host);
        EXPECT_EQ(url.getPort(), c.port);
        EXPECT_STREQ(url.getPath(), c.path);
        EXPECT_STREQ(url.getURLString(), c.rebuilt);
    }
}

TEST(URL, empty_host_is_bad_format_and_keeps_only_protocol)
{
    // Texts with no "://" at all, such as "" and ":81", still have to yield a protocol that is not
    // null.
    for (const char* text : { "://", "http://:80/x", "http:///x", "", ":81", "/path" }) {
        SCOPED_TRACE(text);
        Url_Error_Code err = URL_ERROR_NONE;
        URL url(text, &err);
        EXPECT_EQ(err, URL_ERROR_BAD_FORMAT);
        EXPECT_NE(url.getProtocol(), nullptr);
        EXPECT_EQ(url.getHost(), nullptr);
        EXPECT_EQ(url.getPath(), nullptr);
        EXPECT_EQ(url.getURLString(), nullptr);
    }
}

TEST(URL, null_arguments)
{
    Url_Error_Code err = URL_ERROR_NONE;
    URL noText(nullptr, &err);
    EXPECT_EQ(err, URL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(noText.getProtocol(), nullptr);
    // The text is valid, yet without a place for the error code the object stays empty.
    URL noErr("http://host/", nullptr); // must not crash
    EXPECT_EQ(noErr.getHost(), nullptr);
}

TEST(URL, long_text_has_no_limit)
{
    // The text already has a protocol, a path and no port, so rebuilding must give back the same
    // 100,012 characters.
    std::string text = "http://host/" + std::string(100000, 'p');
    Url_Error_Code err = URL_ERROR_OUT_OF_MEMORY;
    URL url(text.c_str(), &err);
    ASSERT_EQ(err, URL_ERROR_NONE);
    EXPECT_EQ(std::string(url.getURLString()), text);
}

} // namespace
