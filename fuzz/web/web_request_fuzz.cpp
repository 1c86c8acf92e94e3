// The web service's request handling: routing, the Host, Origin, session
// and CSRF checks, and every JSON body, on requests of the form
//
//   METHOD\nPATH\nFLAGS\nName: value\n...\n\nBODY
//
// FLAGS "S" sends the cookie and CSRF token of a live session, so the
// routes behind the sign-in are reached too. The hooks stand in for the
// viewer; the camera test, which would fetch the URL from the network, is
// never called (its body is parsed through the same reader).
#include "web/WebService.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

struct Harness {
    std::unique_ptr<WebService> service;
    std::string cookie, csrf;

    Harness()
    {
        WebHooks hooks;
        hooks.pressKey = [](const std::string&) { return true; };
        hooks.applySettings = [](const SettingsPatch&, std::string&) { return true; };
        hooks.now = [] { return std::int64_t { 1000000 }; };
        hooks.showCamera = [](const std::string& camera, int) { return camera == "00112233aabbccdd"; };
        hooks.endShow = [] { return false; };
        hooks.stateJson = [] { return std::string("{}"); };
        service = std::make_unique<WebService>("", std::vector<std::string> { "tvbox" }, hooks,
                                               [] { return std::string("12345678"); });
        pairAgain();
    }

    // A new session, from an address no input locks out.
    void pairAgain()
    {
        static int pairings = 0;
        ++pairings;
        service->openPairingWindow(); // as someone at the TV
        WebRequest pair;
        pair.method = "POST";
        pair.path = "/api/session";
        pair.body = R"({"code":"12345678"})";
        pair.peer = "10.9." + std::to_string(pairings / 250) + "." + std::to_string(pairings % 250);
        pair.header = [](const char* name) -> const char* { return std::string(name) == "Host" ? "tvbox" : nullptr; };
        WebReply r = service->handle(pair);
        for (const auto& [n, v] : r.headers)
            if (n == "Set-Cookie")
                cookie = v.substr(0, v.find(';'));
        csrf = nlohmann::json::parse(r.body, nullptr, false).value("csrf", "");
    }
};

std::string nextLine(const std::string& text, std::size_t& at)
{
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    WebRequest request;
    request.method = nextLine(text, at);
    request.path = nextLine(text, at);
    std::string flags = nextLine(text, at);
    auto headers = std::make_shared<std::map<std::string, std::string>>();
    (*headers)["Host"] = "tvbox:8080";
    if (flags.find('S') != std::string::npos) {
        (*headers)["Cookie"] = harness.cookie;
        (*headers)["X-CSRF-Token"] = harness.csrf;
    }
    while (at < text.size()) {
        std::string line = nextLine(text, at);
        if (line.empty())
            break;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        (*headers)[line.substr(0, colon)] = value;
    }
    request.body = text.substr(std::min(at, text.size()));
    request.peer = flags.find('P') != std::string::npos ? "10.0.0.2" : "10.0.0.1";
    request.header = [headers](const char* name) -> const char* {
        auto it = headers->find(name);
        return it == headers->end() ? nullptr : it->second.c_str();
    };
    if (matchRoute(request.method, request.path).id == RouteId::CameraTest) {
        std::string url, id, message;
        parseTestUrl(request.body, url, id, message);
        return 0;
    }
    WebReply reply = harness.service->handle(request);
    std::string secret = harness.cookie.substr(harness.cookie.find('=') + 1);
    if (!harness.service->sessions().sessionValid(secret, 1000000))
        harness.pairAgain();
    // Every JSON reply is JSON.
    if (reply.contentType == "application/json" && !reply.body.empty()
        && nlohmann::json::parse(reply.body, nullptr, false).is_discarded())
        __builtin_trap();
    return 0;
}
