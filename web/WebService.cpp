#include "web/WebService.h"

#include "app/CatalogueService.h"
#include "app/ShowCamera.h"
#include "core/FileNames.h"
#include "core/Globals.h"
#include "display/ScreenState.h"
#include "web/OnvifRoutes.h"
#include "web/Replies.h"
#include "web/StaticFiles.h"

using nlohmann::json;

const std::vector<std::pair<std::string, std::string>>& WebService::securityHeaders()
{
    // Never destroyed: the server's threads may still answer while the
    // program's statics are torn down at exit.
    static const auto* headers = new std::vector<std::pair<std::string, std::string>> {
        { "Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'" },
        { "X-Content-Type-Options", "nosniff" },
        { "Referrer-Policy", "no-referrer" },
    };
    return *headers;
}

WebService::WebService(const std::string& sessionsPath, std::vector<std::string> hostNames, WebHooks hooks,
                       std::function<std::string()> makeCode)
    : m_hostNames(std::move(hostNames))
    , m_hooks(std::move(hooks))
    , m_pairing(std::move(makeCode))
    , m_sessions(sessionsPath)
{
    // The clock is called without a check throughout, so it must be set here. The hooks pressKey,
    // applySettings and codeReplaced may stay empty, as they are tested before use.
    if (!m_hooks.now)
        m_hooks.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

bool WebService::isSlow(const Route& route, const std::string& method)
{
    switch (route.id) {
    case RouteId::CameraTest:
    case RouteId::Settings:
        return method != "GET";
    case RouteId::OnvifDiscover:
    case RouteId::OnvifProfiles:
        return true;
    case RouteId::Cameras:
    case RouteId::Camera:
        return method != "GET" && method != "HEAD";
    default:
        return false;
    }
}

void WebService::openPairingWindow()
{
    m_pairing.open(m_hooks.now());
    if (m_hooks.pairingChanged)
        m_hooks.pairingChanged(m_pairing);
}

namespace {

// Every reply of the API is the box's state of the moment: never kept.
WebReply& notStoredIfApi(const WebRequest& request, WebReply& reply)
{
    if (request.path.compare(0, 5, "/api/") != 0)
        return reply;
    for (const auto& [name, value] : reply.headers)
        if (name == "Cache-Control")
            return reply;
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

} // namespace

std::optional<WebReply> WebService::refusal(const WebRequest& request)
{
    std::optional<WebReply> refused = refusalOf(request);
    if (refused)
        notStoredIfApi(request, *refused);
    return refused;
}

std::optional<WebReply> WebService::refusalOf(const WebRequest& request)
{
    auto header = [&](const char* name) -> const char* { return request.header ? request.header(name) : nullptr; };
    // Two of a header that names who is asking: which one counts is
    // anybody's guess (a proxy may take the other), so neither does.
    if (request.repeatedHost)
        return errorReply(400, "More than one Host header");
    if (cookieCount(header("Cookie"), kSessionCookie) > 1)
        return errorReply(400, "More than one vistaro_session cookie");
    const char* host = header("Host");
    if (!host || !hostAllowed(host, m_hostNames))
        return errorReply(421, "This box does not answer to that host name");
    if (!originAllowed(header("Origin"), host))
        return errorReply(403, "Requests from other sites are refused");
    if (request.bodyTooLarge)
        return errorReply(413, "The request body is larger than 64 KiB");
    Route r = matchRoute(request.method, request.path);
    if (r.id == RouteId::None)
        return errorReply(404, "Not found");
    if (!r.methodAllowed)
        return errorReply(405, "Method not allowed");
    if (r.needsSession) {
        // A control token stands in for the session on its few routes; it
        // is no ambient credential, so no CSRF token goes with it.
        if (std::optional<std::string> token = bearerToken(header("Authorization")))
            return tokenRefusal(r, request, *token);
        std::string secret = cookieValue(header("Cookie"), kSessionCookie);
        // Looked up without noting the use: handle() notes it.
        if (!m_sessions.sessionKnown(secret, m_hooks.now()))
            return errorReply(401, "Not signed in: pair with the code shown on the TV");
        if (isChangingMethod(request.method)) {
            const char* token = header("X-CSRF-Token");
            if (!token || !constantTimeEquals(token, SessionStore::csrfOf(secret)))
                return errorReply(403, "Missing or wrong X-CSRF-Token");
        }
    }
    return std::nullopt;
}

WebReply WebService::handle(const WebRequest& request)
{
    if (std::optional<WebReply> refused = refusal(request))
        return std::move(*refused);
    Route r = matchRoute(request.method, request.path);
    std::string secret;
    bool renewCookie = false;
    bool byToken = bearerToken(request.header ? request.header("Authorization") : nullptr).has_value();
    if (r.needsSession && !byToken) {
        secret = cookieValue(request.header ? request.header("Cookie") : nullptr, kSessionCookie);
        // Ended between the check and now (another request's DELETE).
        if (!m_sessions.sessionValid(secret, m_hooks.now(), &renewCookie))
            return errorReply(401, "Not signed in: pair with the code shown on the TV");
    }
    WebReply reply = route(request, r, secret);
    // The browser keeps the cookie as long as the box keeps the session:
    // 30 days from its last use, not from the pairing.
    if (renewCookie && !(r.id == RouteId::Session && request.method == "DELETE"))
        reply.headers.emplace_back("Set-Cookie", sessionCookie(secret));
    notStoredIfApi(request, reply);
    return reply;
}

WebReply WebService::route(const WebRequest& request, const Route& r, const std::string& secret)
{
    const std::string& method = request.method;
    switch (r.id) {
    case RouteId::Static: {
        std::optional<std::string> name = staticFileName(request.path);
        const StaticFile* file = name ? findStaticFile(*name) : nullptr;
        if (!file)
            return errorReply(404, "Not found");
        WebReply reply;
        reply.contentType = file->contentType;
        reply.body.assign(reinterpret_cast<const char*>(file->data), file->size);
        reply.headers.emplace_back("Cache-Control", "no-cache");
        return reply;
    }
    case RouteId::Session:
        return session(request, secret);
    case RouteId::State: {
        WebReply reply;
        reply.body = m_hooks.stateJson ? m_hooks.stateJson() : viewerStateJson();
        return reply;
    }
    case RouteId::Show:
        return show(request);
    case RouteId::Picture: {
        std::string jpeg;
        if (screenState().picturesShown == 0 || !readWholeFile(kPreparedPicture, jpeg) || jpeg.empty())
            return errorReply(404, "No picture on screen yet");
        WebReply reply;
        reply.contentType = "image/jpeg";
        reply.body = std::move(jpeg);
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    }
    case RouteId::Remote: {
        std::string key, message;
        if (!parseRemoteKey(request.body, key, message))
            return errorReply(400, message);
        if (!m_hooks.pressKey || !m_hooks.pressKey(key))
            return errorReply(503, "The viewer is not taking keys");
        return jsonReply(200, { { "key", key } });
    }
    case RouteId::Settings:
        return settings(request);
    case RouteId::Events: {
        WebReply reply;
        reply.eventStream = true;
        reply.contentType = "text/event-stream";
        return reply;
    }
    case RouteId::Metrics:
        return metrics(request);
    case RouteId::Tokens:
    case RouteId::Token:
        return tokens(request, r);
    case RouteId::Cameras:
    case RouteId::Camera:
    case RouteId::CameraPicture:
        return cameras(request, r);
    case RouteId::CameraTest:
    case RouteId::CameraTestPicture:
        return cameraTest(request, r);
    case RouteId::OnvifDiscover:
        return onvifDiscover(request);
    case RouteId::OnvifProfiles:
        return onvifProfiles(request);
    case RouteId::None:
        break;
    }
    (void)method;
    return errorReply(404, "Not found");
}
