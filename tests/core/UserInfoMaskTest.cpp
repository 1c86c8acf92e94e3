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
        { "http://host:8080/x?mail=a@b", "http://host:8080/x?mail=a@b" },
        // A password holding a raw "#", "/" or "?" is masked all the same.
        { "rtsp://admin:Adm#n2024@10.0.0.5/live", "rtsp://admin:***@10.0.0.5/live" },
        { "rtsp://admin:a/b?c@cam:554/x", "rtsp://admin:***@cam:554/x" },
        { "rtsp://admin:1234#5@cam/x", "rtsp://admin:***@cam/x" },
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

TEST(UrlMask, finds_a_user_info_with_raw_reserved_characters)
{
    const struct {
        const char* url;
        bool raw;
    } cases[] = {
        { "rtsp://admin:Adm#n2024@cam/x", true },
        { "rtsp://ad?min:pw@cam/x", true },
        { "http://u:p%23w@cam/x", false },
        { "http://host:8080/x?mail=a@b", false },
        { "http://host/x?mail=a@b", false },
        { "http://cam/x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawUserInfoEnd(c.url) != nullptr, c.raw) << c.url;
}

} // namespace
