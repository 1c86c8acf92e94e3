#include "web/WebService.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class Service : public ::testing::Test {
protected:
    std::vector<std::string> keys;
    std::vector<SettingsPatch> applied;
    int pairingChanges = 0;
    // Seconds, read through the hook at each call, so adding to it moves the service's time
    // forward at once.
    std::int64_t now = 1000;
    // Counts the codes handed out, so every new one differs: 12345678 first, then 12345679.
    // Without this a replaced code could not be told from the old one.
    int codeNumber = 0;
    std::unique_ptr<WebService> service;

    void SetUp() override
    {
        WebHooks hooks;
        hooks.pressKey = [this](const std::string& k) {
            keys.push_back(k);
            return true;
        };
        hooks.applySettings = [this](const SettingsPatch& p, std::string&) {
            applied.push_back(p);
            return true;
        };
        hooks.pairingChanged = [this](const PairingWindow&) { ++pairingChanges; };
        hooks.now = [this] { return now; };
        service = std::make_unique<WebService>("", std::vector<std::string> { "tvbox" }, hooks, [this] {
            return std::to_string(12345678 + codeNumber++);
        });
    }

    WebReply call(const std::string& method, const std::string& path, const std::string& body = "",
                  std::map<std::string, std::string> headers = {}, const std::string& peer = "10.0.0.9")
    {
        // Fills in an accepted Host unless the caller gave one, so tests about other things get
        // past the host check.
        if (!headers.count("Host"))
            headers["Host"] = "tvbox:8080";
        WebRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.peer = peer;
        // The request hands out bare pointers into this map. Shared ownership keeps the strings
        // alive as long as any copy of the header function exists.
        auto held = std::make_shared<std::map<std::string, std::string>>(std::move(headers));
        r.header = [held](const char* name) -> const char* {
            auto it = held->find(name);
            return it == held->end() ? nullptr : it->second.c_str();
        };
        return service->handle(r);
    }

    // Returns the first header whose name matches exactly, including case. A missing header and an
    // empty one both give "".
    std::string header(const WebReply& reply, const std::string& name)
    {
        for (const auto& [n, v] : reply.headers)
            if (n == name)
                return v;
        return "";
    }

    // A session: its cookie header and CSRF token.
    std::pair<std::string, std::string> pair()
    {
        service->openPairingWindow(); // someone at the TV
        WebReply r = call("POST", "/api/session", "{\"code\":\"" + service->pairingCode() + "\"}");
        EXPECT_EQ(r.status, 201) << r.body;
        std::string cookie = header(r, "Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << cookie;
        std::string pairText = cookie.substr(0, cookie.find(';'));
        return { pairText, nlohmann::json::parse(r.body)["csrf"].get<std::string>() };
    }
};

} // namespace

TEST_F(Service, refusals_come_in_order_host_origin_size_route_session_csrf)
{
    auto [cookie, csrf] = pair();
    struct Case {
        const char* what;
        std::string method, path;
        std::map<std::string, std::string> headers;
        bool tooLarge;
        int status;
    } cases[] = {
        { "rebinding host", "GET", "/api/state", { { "Host", "evil.example:8080" }, { "Cookie", cookie } }, false, 421 },
        { "no host", "GET", "/", { { "Host", "" } }, false, 421 },
        { "foreign origin", "POST", "/api/remote", { { "Origin", "http://evil.example" }, { "Cookie", cookie }, { "X-CSRF-Token", csrf } }, false, 403 },
        { "too large", "POST", "/api/remote", { { "Cookie", cookie }, { "X-CSRF-Token", csrf } }, true, 413 },
        { "no route", "GET", "/api/nothing", { { "Cookie", cookie } }, false, 404 },
        { "wrong method", "DELETE", "/api/state", { { "Cookie", cookie } }, false, 405 },
        { "no session", "GET", "/api/state", {}, false, 401 },
        { "unknown session", "GET", "/api/state", { { "Cookie", "vistaro_session=" + std::string(64, 'f') } }, false, 401 },
        { "no csrf", "POST", "/api/remote", { { "Cookie", cookie } }, false, 403 },
        { "wrong csrf", "POST", "/api/remote", { { "Cookie", cookie }, { "X-CSRF-Token", csrf + "0" } }, false, 403 },
        { "another session's csrf", "POST", "/api/remote", { { "Cookie", cookie }, { "X-CSRF-Token", SessionStore::csrfOf(std::string(64, 'f')) } }, false, 403 },
        { "get needs no csrf", "GET", "/api/state", { { "Cookie", cookie } }, false, 200 },
        { "own origin", "GET", "/api/state", { { "Cookie", cookie }, { "Origin", "http://tvbox:8080" } }, false, 200 },
        { "static without session", "GET", "/", {}, false, 200 },
        { "traversal", "GET", "/%2e%2e/etc/passwd", {}, false, 404 },
        { "missing page file", "GET", "/nothere.js", {}, false, 404 },
        { "metrics without token", "GET", "/metrics", { { "Cookie", cookie } }, false, 401 },
        { "every api route needs a session", "GET", "/api/cameras", {}, false, 401 },
        { "tokens need a session", "POST", "/api/tokens", {}, false, 401 },
        { "two session cookies", "GET", "/api/state", { { "Cookie", cookie + "; " + "vistaro_session=" + std::string(64, 'f') } }, false, 400 },
        { "the same session cookie twice", "GET", "/api/state", { { "Cookie", cookie + "; " + cookie } }, false, 400 },
        { "two hosts", "GET", "/api/state", { { "Cookie", cookie }, { "Repeated-Host", "1" } }, false, 400 },
    };
    for (auto& c : cases) {
        if (!c.headers.count("Host"))
            c.headers["Host"] = "tvbox:8080";
        WebRequest r;
        r.method = c.method;
        r.path = c.path;
        r.peer = "10.0.0.9";
        r.bodyTooLarge = c.tooLarge;
        r.repeatedHost = c.headers.count("Repeated-Host") != 0;
        r.body = c.method == "POST" ? "{\"key\":\"next\"}" : "";
        auto held = std::make_shared<std::map<std::string, std::string>>(c.headers);
        r.header = [held](const char* name) -> const char* {
            auto it = held->find(name);
            return it == held->end() || (it->second.empty() && std::string(name) == "Host") ? nullptr
                                                                                            : it->second.c_str();
        };
        WebReply reply = service->handle(r);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        if (c.path.rfind("/api/", 0) == 0) {
            EXPECT_EQ(header(reply, "Cache-Control"), "no-store") << c.what;
        }
        if (reply.contentType == "application/json") {
            EXPECT_TRUE(nlohmann::json::parse(reply.body, nullptr, false).is_object()) << c.what;
        }
    }
    EXPECT_TRUE(keys.empty()) << "no refused request pressed a key";
}

TEST_F(Service, pairing_needs_an_open_window_and_a_code_pairs_once)
{
    auto tryCode = [&](const std::string& code, const std::string& peer) {
        return call("POST", "/api/session", "{\"code\":\"" + code + "\"}", {}, peer);
    };
    // Nobody at the TV: nothing a client sends opens a window.
    WebReply closed = tryCode("12345678", "10.0.0.1");
    EXPECT_EQ(closed.status, 403);
    auto j = nlohmann::json::parse(closed.body);
    EXPECT_EQ(j["error"], "pairing closed");
    EXPECT_NE(j["message"].get<std::string>().find("press Info on the TV's remote"), std::string::npos) << closed.body;
    EXPECT_EQ(header(closed, "Cache-Control"), "no-store");
    EXPECT_EQ(service->pairingCode(), "");

    service->openPairingWindow();
    EXPECT_EQ(pairingChanges, 1);
    const std::string code = service->pairingCode();
    EXPECT_EQ(tryCode(code, "10.0.0.1").status, 201);
    EXPECT_EQ(pairingChanges, 2) << "the TV hears of the window closing";
    WebReply again = tryCode(code, "10.0.0.2");
    EXPECT_EQ(again.status, 403) << "a photo of the QR code is no key";
    EXPECT_EQ(nlohmann::json::parse(again.body)["reason"], "paired");

    // The next window: five wrong codes lock an address out (429 with
    // Retry-After), ten in all close the window.
    service->openPairingWindow();
    const std::string next = service->pairingCode();
    EXPECT_NE(next, code);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tryCode("00000000", "10.0.0.1").status, 403);
    WebReply locked = tryCode(next, "10.0.0.1");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(header(locked, "Retry-After"), "60");
    EXPECT_EQ(call("POST", "/api/session", R"({"code":12})", {}, "10.0.0.3").status, 400);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tryCode("00000000", "10.0.1." + std::to_string(i)).status, 403);
    WebReply tenth = tryCode("00000000", "10.0.2.1");
    EXPECT_EQ(tenth.status, 403);
    EXPECT_EQ(nlohmann::json::parse(tenth.body)["reason"], "wrong codes");
    EXPECT_EQ(nlohmann::json::parse(tryCode(next, "10.0.2.2").body)["error"], "pairing closed");
    // Ten minutes close a window too.
    service->openPairingWindow();
    now += PairingWindow::kOpenSeconds;
    WebReply late = tryCode(service->pairing().code(now - 1), "10.0.2.3");
    EXPECT_EQ(nlohmann::json::parse(late.body)["reason"], "timed out");
}

TEST_F(Service, get_session_gives_the_csrf_token_never_to_be_stored)
{
    auto [cookie, csrf] = pair();
    WebReply r = call("GET", "/api/session", "", { { "Cookie", cookie } });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(nlohmann::json::parse(r.body)["csrf"], csrf);
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
}

TEST_F(Service, the_cookie_is_renewed_with_use_so_thirty_idle_days_count_from_the_last_use)
{
    auto [cookie, csrf] = pair();
    const std::int64_t day = 24 * 3600;
    WebReply soon = call("GET", "/api/state", "", { { "Cookie", cookie } });
    EXPECT_EQ(header(soon, "Set-Cookie"), "") << "not renewed on every request";
    // Five requests, 20 days apart, reach day 100. Each gap is under the 30-day limit, so the
    // session lives on, and long enough for the cookie to be sent again.
    for (int d = 20; d <= 100; d += 20) {
        now += 20 * day;
        WebReply r = call("GET", "/api/state", "", { { "Cookie", cookie } });
        ASSERT_EQ(r.status, 200) << "day " << d;
        std::string renewed = header(r, "Set-Cookie");
        // Searching backwards from position 0 is a starts-with test. The renewed cookie keeps its
        // old value and only its lifetime starts over: 30 * 24 * 3600 = 2592000 seconds.
        EXPECT_EQ(renewed.rfind(cookie + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000", 0), 0u) << renewed;
    }
    // Now nothing is sent for 31 days after day 100, and the session is gone.
    now += 31 * day;
    EXPECT_EQ(call("GET", "/api/state", "", { { "Cookie", cookie } }).status, 401);
}

TEST_F(Service, session_end_one_or_all)
{
    auto [a, csrfA] = pair();
    auto [b, csrfB] = pair();
    EXPECT_EQ(call("GET", "/api/session", "", { { "Cookie", a } }).status, 200);
    EXPECT_EQ(call("DELETE", "/api/session", "", { { "Cookie", a }, { "X-CSRF-Token", csrfA } }).status, 200);
    EXPECT_EQ(call("GET", "/api/state", "", { { "Cookie", a } }).status, 401);
    EXPECT_EQ(call("GET", "/api/state", "", { { "Cookie", b } }).status, 200);
    // Built by hand because call() has no way to set allSessions.
    WebRequest all;
    all.method = "DELETE";
    all.path = "/api/session";
    all.allSessions = true;
    // The first session has already ended, so a fresh one makes the request. It must end b as well
    // as itself.
    auto [c, csrfC] = pair();
    std::map<std::string, std::string> h = { { "Host", "tvbox" }, { "Cookie", c }, { "X-CSRF-Token", csrfC } };
    // Capturing by reference is enough here, since h lives until the end of the test and the
    // request is handled before that.
    all.header = [&h](const char* name) -> const char* {
        auto it = h.find(name);
        return it == h.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(service->handle(all).status, 200);
    EXPECT_EQ(call("GET", "/api/state", "", { { "Cookie", b } }).status, 401);
    EXPECT_EQ(call("GET", "/api/state", "", { { "Cookie", c } }).status, 401);
}

TEST_F(Service, remote_and_settings_reach_the_hooks_only_when_valid)
{
    auto [cookie, csrf] = pair();
    std::map<std::string, std::string> h = { { "Cookie", cookie }, { "X-CSRF-Token", csrf } };
    EXPECT_EQ(call("POST", "/api/remote", R"({"key":"pause"})", h).status, 200);
    EXPECT_EQ(call("POST", "/api/remote", R"({"key":"exit"})", h).status, 400);
    // The JSON object is fine by itself; the text after it makes the whole body invalid.
    EXPECT_EQ(call("POST", "/api/remote", R"({"key":"next"} trailing)", h).status, 400);
    EXPECT_EQ(keys, std::vector<std::string> { "pause" });

    EXPECT_EQ(call("PATCH", "/api/settings", R"({"grid":3,"delay":10})", h).status, 200);
    // In order: a value out of range, a wrong type, an unknown setting, broken JSON, and valid
    // JSON that is not an object.
    for (const char* bad : { R"({"grid":7})", R"({"grid":"3"})", R"({"speed":1})", "{", "[]" }) {
        WebReply r = call("PATCH", "/api/settings", bad, h);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_FALSE(nlohmann::json::parse(r.body)["error"].get<std::string>().empty()) << bad;
    }
    // One entry after six requests shows that no bad patch reached the hook. It has to be an
    // ASSERT, because the next lines index the vector.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].grid, 3);
    EXPECT_EQ(applied[0].delay, 10);
}

TEST_F(Service, metrics_take_a_bearer_token_until_it_is_revoked)
{
    auto [cookie, csrf] = pair();
    std::map<std::string, std::string> h = { { "Cookie", cookie }, { "X-CSRF-Token", csrf } };
    WebReply made = call("POST", "/api/tokens", "", h);
    ASSERT_EQ(made.status, 201);
    auto j = nlohmann::json::parse(made.body);
    std::string token = j["token"], id = j["id"];
    EXPECT_EQ(call("POST", "/api/tokens", R"({"name":"x"})", h).status, 400);
    WebReply m = call("GET", "/metrics", "", { { "Authorization", "Bearer " + token } });
    ASSERT_EQ(m.status, 200);
    EXPECT_NE(m.body.find("vistaro_pictures_shown_total "), std::string::npos);
    EXPECT_NE(m.body.find("vistaro_build_info{version=\""), std::string::npos);
    EXPECT_EQ(m.contentType.rfind("text/plain", 0), 0u);
    EXPECT_EQ(call("GET", "/metrics", "", { { "Authorization", "Bearer " + token + "0" } }).status, 401);
    EXPECT_EQ(call("GET", "/metrics", "", { { "Authorization", "Basic " + token } }).status, 401);
    WebReply list = call("GET", "/api/tokens", "", h);
    EXPECT_EQ(list.body.find(token), std::string::npos) << "a token is shown only once";
    auto listed = nlohmann::json::parse(list.body)["tokens"].at(0);
    EXPECT_EQ(listed["created"], now);
    EXPECT_EQ(listed["last_used"], now);
    // Signing out leaves metrics tokens be: they are not sessions.
    EXPECT_EQ(call("DELETE", "/api/session", "", h).status, 200);
    EXPECT_EQ(call("GET", "/metrics", "", { { "Authorization", "Bearer " + token } }).status, 200);
    std::tie(cookie, csrf) = pair();
    h = { { "Cookie", cookie }, { "X-CSRF-Token", csrf } };
    EXPECT_EQ(call("DELETE", "/api/tokens/" + id, "", h).status, 200);
    EXPECT_EQ(call("DELETE", "/api/tokens/" + id, "", h).status, 404);
    EXPECT_EQ(call("GET", "/metrics", "", { { "Authorization", "Bearer " + token } }).status, 401);
}

TEST_F(Service, catalogue_changes_need_if_match_and_a_valid_body)
{
    auto [cookie, csrf] = pair();
    std::map<std::string, std::string> h = { { "Cookie", cookie }, { "X-CSRF-Token", csrf } };
    // Without If-Match the change is refused with 428, although the body is complete.
    EXPECT_EQ(call("POST", "/api/cameras", R"({"name":"a","url":"http://c/x.jpg"})", h).status, 428);
    // From here on the header is present, so the remaining requests get as far as the body checks:
    // a missing url, an unknown field and a longitude that is not a number.
    h["If-Match"] = "1";
    EXPECT_EQ(call("POST", "/api/cameras", R"({"name":"a"})", h).status, 400);
    EXPECT_EQ(call("POST", "/api/cameras", R"({"name":"a","url":"http://c/x.jpg","colour":"red"})", h).status, 400);
    EXPECT_EQ(call("PATCH", "/api/cameras/abc", R"({"longitude":"x"})", h).status, 400);
}
