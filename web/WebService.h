// The box's web service without the network: one request in, one reply
// out. The HTTP server (WebServer) feeds it; tests and the fuzz target call
// it directly. It checks the Host, the Origin, the session and the CSRF
// token, then answers the route.
//
// Threads: handle() may run on several threads at once.
#pragma once

#include "web/ApiJson.h"
#include "web/PairingWindow.h"
#include "web/SessionStore.h"
#include "web/WebRules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::size_t kLargestBody = 64 * 1024;
inline constexpr char kSessionCookie[] = "vistaro_session";

struct WebRequest {
    std::string method;
    std::string path; // as sent, not decoded, without the query
    std::string body;
    std::string peer; // the client's address
    bool allSessions = false; // ?all=1
    bool bodyTooLarge = false; // more than kLargestBody was sent (or declared)
    bool repeatedHost = false; // more than one Host header
    // A request header's value, null when absent.
    std::function<const char*(const char*)> header;
};

struct WebReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool eventStream = false; // the server opens the event stream
};

// What the service does to the viewer, replaceable in tests and fuzzing.
struct WebHooks {
    // Presses a remote key by name ("next"...); false when unknown.
    std::function<bool(const std::string& key)> pressKey;
    // Applies checked settings; false with a message when it could not.
    std::function<bool(const SettingsPatch& patch, std::string& message)> applySettings;
    // A pairing window opened or closed (the screen shows it).
    std::function<void(const PairingWindow& window)> pairingChanged;
    // Wall-clock seconds.
    std::function<std::int64_t()> now;
    // Shows a camera (by id) for seconds; false for an unknown camera.
    std::function<bool(const std::string& camera, int seconds)> showCamera;
    // Ends the show on screen; false when there was none.
    std::function<bool()> endShow;
    // The JSON of GET /api/state.
    std::function<std::string()> stateJson;
};

class WebService {
public:
    // sessionsPath "" keeps sessions in memory. hostNames: the names besides
    // IP literals and localhost that the Host header may give.
    WebService(const std::string& sessionsPath, std::vector<std::string> hostNames, WebHooks hooks,
               std::function<std::string()> makeCode = newPairingCode);

    WebReply handle(const WebRequest& request);
    // The reply refusing a request for its headers alone (421, 403, 413,
    // 404, 405, 401), or empty when its body is worth reading.
    std::optional<WebReply> refusal(const WebRequest& request);

    // Routes whose handling may take a while (files written, a camera
    // fetched, the user interface waited for): the server runs them off its
    // own thread.
    static bool isSlow(const Route& route, const std::string& method);

    // Someone at the TV opened a pairing window (a new code).
    void openPairingWindow();
    // The open window's code, "" when none is open.
    std::string pairingCode() const { return m_pairing.code(m_hooks.now()); }
    const PairingWindow& pairing() const { return m_pairing; }
    SessionStore& sessions() { return m_sessions; }

    // The security headers every reply carries.
    static const std::vector<std::pair<std::string, std::string>>& securityHeaders();

private:
    std::optional<WebReply> refusalOf(const WebRequest& request);
    WebReply route(const WebRequest& request, const Route& route, const std::string& secret);
    WebReply session(const WebRequest& request, const std::string& secret);
    WebReply settings(const WebRequest& request);
    WebReply cameras(const WebRequest& request, const Route& route);
    WebReply cameraTest(const WebRequest& request, const Route& route);
    WebReply tokens(const WebRequest& request, const Route& route);
    WebReply metrics(const WebRequest& request);
    WebReply show(const WebRequest& request); // ShowRoutes.cpp
    // A request with "Authorization: Bearer": refused (401, 403) unless a
    // control token calls a route it may.
    std::optional<WebReply> tokenRefusal(const Route& route, const WebRequest& request, const std::string& token);

    std::vector<std::string> m_hostNames;
    WebHooks m_hooks;
    PairingWindow m_pairing;
    SessionStore m_sessions;

    // The last camera tests' thumbnails, by name, for a short while.
    struct TestPicture {
        std::string name;
        std::vector<unsigned char> jpeg;
        std::int64_t made = 0;
    };
    std::mutex m_testMutex;
    std::vector<TestPicture> m_testPictures;
};

// JSON of one reply message: {"error": message}.
WebReply errorReply(int status, const std::string& message);
// The refusal of a pairing while no window is open: 403 {"error": "pairing
// closed", "reason", "message"} saying how to open one.
WebReply pairingClosedReply(PairingClosedReason why);
