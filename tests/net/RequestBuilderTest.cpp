/*
 * Pins down the exact text that RequestBuilder::build puts in a string, so no connection is
 * involved. A table runs versions, HEAD and one optional extra header through a fresh builder and
 * compares both outcome and text. A second test covers several extra headers and a full URL as the
 * request target.
 */
#include "net/RequestBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RequestBuilder, request_text_without_a_socket)
{
    using Outcome = RequestBuilder::Outcome;
    // A version of 1.1 is accepted but still written as HTTP/1.0. Each refused case expects empty
    // text.
    const struct {
        float version;
        bool headOnly;
        const char* extraName;
        const char* extraValue;
        Outcome outcome;
        const char* text;
    } cases[] = {
        { 1.0f, false, nullptr, nullptr, Outcome::Ok, "GET /a HTTP/1.0\r\nHost: cam\r\nPragma: no-cache\r\n\r\n" },
        { 1.1f, true, nullptr, nullptr, Outcome::Ok, "HEAD /a HTTP/1.0\r\nHost: cam\r\nPragma: no-cache\r\n\r\n" },
        { 1.0f, false, "If-None-Match", "\"v1\"", Outcome::Ok,
          "GET /a HTTP/1.0\r\nHost: cam\r\nPragma: no-cache\r\nIf-None-Match: \"v1\"\r\n\r\n" },
        // HTTP/0.9 has no header lines to carry extras.
        { 0.9f, false, "X-Any", "1", Outcome::Ok, "GET /a\r\n" },
        { 0.9f, true, nullptr, nullptr, Outcome::HeadWithoutHeaders, "" },
        { 2.0f, false, nullptr, nullptr, Outcome::UnsupportedVersion, "" },
        // An extra header may never split into lines of its own.
        { 1.0f, false, "X-A", "1\r\nX-Injected: 2", Outcome::BadHeader, "" },
        { 1.0f, false, "X-A: b", "1", Outcome::BadHeader, "" },
        { 1.0f, false, "", "1", Outcome::BadHeader, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RequestBuilder builder(c.version, c.headOnly);
        // Only null means no extra header. The empty name in the last case is added and must give
        // BadHeader.
        if (c.extraName)
            builder.addHeader(c.extraName, c.extraValue);
        // Starts non-empty so that a refused build which leaves the string untouched fails the
        // comparison with "".
        std::string request = "stale";
        EXPECT_EQ(builder.build("/a", "cam", &request), c.outcome);
        EXPECT_EQ(request, c.text);
    }
}

TEST(RequestBuilder, extra_headers_keep_their_order)
{
    RequestBuilder builder(1.0f, false);
    builder.addHeader("Authorization", "Basic dTpw");
    builder.addHeader("If-Modified-Since", "Tue, 22 Dec 2026 01:02:03 GMT");
    std::string request;
    ASSERT_EQ(builder.build("http://cam:81/a", "cam", &request), RequestBuilder::Outcome::Ok);
    EXPECT_EQ(request, "GET http://cam:81/a HTTP/1.0\r\nHost: cam\r\nPragma: no-cache\r\n"
                       "Authorization: Basic dTpw\r\nIf-Modified-Since: Tue, 22 Dec 2026 01:02:03 GMT\r\n\r\n");
}

} // namespace
