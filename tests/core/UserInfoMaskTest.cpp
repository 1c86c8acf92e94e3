#include "core/UserInfoMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlMask, hides_the_password_and_keeps_the_rest)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        { "http://cam.example/a.jpg", "http://cam.example/a.jpg" },
        { "http://user:secret@cam.example/a.jpg", "http://user:***@cam.example/a.jpg" },
        { "https://user:s%40cret@[::1]:8443/a.jpg#pin-sha256=abc", "https://user:***@[::1]:8443/a.jpg#pin-sha256=abc" },
        // A password holding "@" or ":": the last "@" of the authority ends it.
        { "http://user:p:a@ss@host/x", "http://user:***@host/x" },
        { "http://token@host/x", "http://token:***@host/x" },
        { "user:pw@host:81/x", "user:***@host:81/x" },
        // An "@" in the path or query is not user-info.
        { "http://host/x?mail=a@b", "http://host/x?mail=a@b" },
        { "http://host#a@b", "http://host#a@b" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(maskUserInfo(c.url), c.shown);
        char out[128];
        EXPECT_STREQ(maskUserInfo(c.url, out, sizeof out), c.shown);
    }
    EXPECT_EQ(maskUserInfo(nullptr), "");
    char small[12];
    EXPECT_STREQ(maskUserInfo("http://u:secret@h/", small, sizeof small), "http://u:**");
}

} // namespace
