#include "web/WebRules.h"

#include <gtest/gtest.h>

TEST(HostCheck, answers_ip_literals_localhost_and_its_own_names_only)
{
    // The mixed case is deliberate: "lounge-screen" must match "Lounge-Screen", and "TVBOX.LOCAL"
    // must match "tvbox" with the .local ending added.
    const std::vector<std::string> names = { "tvbox", "Lounge-Screen" };
    // The accepted rows cover a bare host, a host with a port and bracketed IPv6. The refused ones
    // show that the whole host has to match: "tvbox.evil.example" begins with a known name and
    // "192.168.1.20.nip.io" with an address, yet neither passes. A port must be digits only, and
    // six of them are too many.
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        { "192.168.1.20:8080", true },
        { "192.168.1.20", true },
        { "127.0.0.1:1", true },
        { "[::1]:8080", true },
        { "[fe80::1]", true },
        { "localhost:8080", true },
        { "LOCALHOST", true },
        { "tvbox:8080", true },
        { "tvbox.local:8080", true },
        { "TVBOX.LOCAL", true },
        { "lounge-screen", true },
        { "evil.example:8080", false }, // a rebinding name
        { "tvbox.evil.example", false },
        { "localhost.evil.example", false },
        { "192.168.1.20.nip.io", false },
        { "999.1.1.1", false },
        { "[::1", false },
        { "[nothex]:80", false },
        { "tvbox:80x", false },
        { "tvbox:123456", false },
        { "", false },
        { ":8080", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostAllowed(c.host, names), c.allowed) << c.host;
}

TEST(OriginCheck, absent_or_exactly_the_requests_own_origin)
{
    // A null pointer stands for a request without an Origin header, which is accepted. The text
    // "null" further down is a real header value and is refused.
    EXPECT_TRUE(originAllowed(nullptr, "192.168.1.20:8080"));
    EXPECT_TRUE(originAllowed("http://192.168.1.20:8080", "192.168.1.20:8080"));
    EXPECT_TRUE(originAllowed("http://TVBOX:8080", "tvbox:8080"));
    EXPECT_FALSE(originAllowed("http://192.168.1.20:8081", "192.168.1.20:8080")); // port
    EXPECT_FALSE(originAllowed("https://192.168.1.20:8080", "192.168.1.20:8080")); // scheme
    EXPECT_FALSE(originAllowed("http://evil.example", "192.168.1.20:8080"));
    EXPECT_FALSE(originAllowed("null", "192.168.1.20:8080"));
    // Even a trailing slash breaks the match, because an origin is scheme, host and port with no
    // path.
    EXPECT_FALSE(originAllowed("http://192.168.1.20:8080/", "192.168.1.20:8080"));
    EXPECT_FALSE(originAllowed("http://x", ""));
}

TEST(StaticPaths, only_plain_names_of_the_page)
{
    // Decoding happens exactly once and before the name is judged. So "%2E" in "/app%2Ejs" becomes
    // a harmless dot, while "%2f" becomes a slash and gets the path refused. Broken escapes such
    // as "%zz" and "%4" are refused rather than taken literally.
    struct Case {
        const char* path;
        const char* name; // null: refused
    } cases[] = {
        { "/", "index.html" },
        { "/app.js", "app.js" },
        { "/app%2Ejs", "app.js" },
        { "/../etc/passwd", nullptr },
        { "/..%2fetc%2fpasswd", nullptr },
        { "/%2e%2e/etc/passwd", nullptr },
        { "/%252e%252e/etc", nullptr }, // decodes once to "%2e%2e": not a name
        { "/page/app.js", nullptr },
        { "//etc/passwd", nullptr },
        { "/etc%2fpasswd", nullptr },
        { "/app.js%00.png", nullptr },
        { "/..", nullptr },
        { "/.hidden", nullptr },
        { "/a\\b", nullptr },
        { "/%zz", nullptr },
        { "/%4", nullptr },
        { "relative.js", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        std::optional<std::string> name = staticFileName(c.path);
        // Reading an empty optional would be undefined, so value_or turns an unexpected refusal
        // into readable text in the failure message.
        if (c.name)
            EXPECT_EQ(name.value_or("(refused)"), c.name) << c.path;
        else
            EXPECT_FALSE(name.has_value()) << c.path << " gave " << name.value_or("");
    }
}

TEST(Routes, methods_and_parameters)
{
    struct Case {
        const char* method;
        const char* path;
        RouteId id;
        bool allowed;
        const char* param;
        bool needsSession;
    } cases[] = {
        { "POST", "/api/session", RouteId::Session, true, "", false },
        { "DELETE", "/api/session", RouteId::Session, true, "", true },
        { "GET", "/api/session", RouteId::Session, true, "", true },
        { "GET", "/api/state", RouteId::State, true, "", true },
        { "POST", "/api/state", RouteId::State, false, "", true },
        { "GET", "/api/picture", RouteId::Picture, true, "", true },
        { "POST", "/api/remote", RouteId::Remote, true, "", true },
        { "GET", "/api/remote", RouteId::Remote, false, "", true },
        { "PATCH", "/api/settings", RouteId::Settings, true, "", true },
        { "GET", "/api/events", RouteId::Events, true, "", true },
        { "GET", "/metrics", RouteId::Metrics, true, "", false },
        { "POST", "/api/tokens", RouteId::Tokens, true, "", true },
        { "DELETE", "/api/tokens/ab12", RouteId::Token, true, "ab12", true },
        { "GET", "/api/cameras", RouteId::Cameras, true, "", true },
        { "POST", "/api/cameras", RouteId::Cameras, true, "", true },
        { "PATCH", "/api/cameras/0123abcd", RouteId::Camera, true, "0123abcd", true },
        { "DELETE", "/api/cameras/0123abcd", RouteId::Camera, true, "0123abcd", true },
        { "GET", "/api/cameras/0123abcd/picture", RouteId::CameraPicture, true, "0123abcd", true },
        { "POST", "/api/cameras/test", RouteId::CameraTest, true, "", true },
        { "GET", "/api/cameras/test/f00d", RouteId::CameraTestPicture, true, "f00d", true },
        { "POST", "/api/onvif/discover", RouteId::OnvifDiscover, true, "", true },
        { "GET", "/api/onvif/discover", RouteId::OnvifDiscover, false, "", true },
        { "POST", "/api/onvif/profiles", RouteId::OnvifProfiles, true, "", true },
        { "POST", "/api/onvif/profiles/x", RouteId::None, false, "", true },
        { "POST", "/api/onvif", RouteId::None, false, "", true },
        { "GET", "/api/cameras/a%2fb", RouteId::None, false, "", true },
        { "GET", "/api/cameras/..", RouteId::None, false, "", true },
        { "GET", "/api/cameras/", RouteId::None, false, "", true },
        { "GET", "/api/cameras//picture", RouteId::None, false, "", true },
        { "GET", "/api/cameras/x/picture/more", RouteId::None, false, "", true },
        { "GET", "/api/nothing", RouteId::None, false, "", true },
        { "GET", "/api", RouteId::None, false, "", true },
        { "GET", "/index.html", RouteId::Static, true, "", false },
        { "POST", "/index.html", RouteId::Static, false, "", false },
        { "GET", "/../x", RouteId::None, false, "", true },
        { "GET", "/api/state%00", RouteId::None, false, "", true },
    };
    for (const Case& c : cases) {
        Route r = matchRoute(c.method, c.path);
        EXPECT_EQ(r.id, c.id) << c.method << " " << c.path;
        if (r.id == RouteId::None)
            continue;
        EXPECT_EQ(r.methodAllowed, c.allowed) << c.method << " " << c.path;
        EXPECT_EQ(r.param, c.param) << c.path;
        EXPECT_EQ(r.needsSession, c.needsSession) << c.method << " " << c.path;
    }
}

TEST(SmallPieces, cookies_compares_and_labels)
{
    EXPECT_EQ(cookieValue("a=1; vistaro_session=abc; b=2", "vistaro_session"), "abc");
    EXPECT_EQ(cookieValue("vistaro_session=abc", "vistaro_session"), "abc");
    // The cookie name has to match from its first letter; a plain substring search would wrongly
    // find it here.
    EXPECT_EQ(cookieValue("xvistaro_session=abc", "vistaro_session"), "");
    EXPECT_EQ(cookieValue(nullptr, "vistaro_session"), "");
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
    // Quote, backslash and newline each become two characters, the newline turning into a
    // backslash and the letter n.
    EXPECT_EQ(escapeLabelValue("say \"hi\"\\\nbye"), "say \\\"hi\\\"\\\\\\nbye");
}

TEST(Routes, a_control_token_may_show_press_and_read_the_state_and_nothing_else)
{
    struct Case {
        const char* method;
        const char* path;
        bool may;
    } cases[] = {
        { "POST", "/api/show", true },
        { "DELETE", "/api/show", true },
        { "POST", "/api/remote", true },
        { "GET", "/api/state", true },
        { "HEAD", "/api/state", true },
        { "GET", "/api/show", false },
        { "GET", "/api/picture", false },
        { "GET", "/api/cameras", false },
        { "PATCH", "/api/settings", false },
        { "POST", "/api/tokens", false },
        { "GET", "/api/events", false },
        { "DELETE", "/api/session", false },
        { "GET", "/metrics", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlTokenMay(matchRoute(c.method, c.path), c.method), c.may) << c.method << " " << c.path;
    EXPECT_EQ(bearerToken("Bearer vst_1"), "vst_1");
    for (const char* header : { "", "Bearer ", "bearer vst_1", "Basic dXNlcjpwdw==", "Bearervst_1" })
        EXPECT_EQ(bearerToken(header), std::nullopt) << header;
    EXPECT_EQ(bearerToken(nullptr), std::nullopt);
}
