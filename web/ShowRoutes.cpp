// Show now (POST and DELETE /api/show) and the control tokens that may call
// it from a home-automation hub.
#include "web/Replies.h"
#include "web/WebService.h"

std::optional<WebReply> WebService::tokenRefusal(const Route& route, const WebRequest& request, const std::string& token)
{
    std::optional<TokenScope> scope = m_sessions.tokenScope(token, m_hooks.now());
    if (!scope) {
        WebReply reply = errorReply(401, "Unknown or revoked token");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    if (*scope != TokenScope::Control)
        return errorReply(403, "A metrics token can only read /metrics");
    if (!controlTokenMay(route, request.method))
        return errorReply(403, "A control token can only show a camera, press the remote's keys and read the state");
    return std::nullopt;
}

WebReply WebService::show(const WebRequest& request)
{
    if (request.method == "DELETE") {
        bool ended = m_hooks.endShow ? m_hooks.endShow() : false;
        return jsonReply(200, { { "ended", ended } });
    }
    ShowBody body;
    std::string message;
    if (!parseShowBody(request.body, body, message))
        return errorReply(400, message);
    if (!m_hooks.showCamera)
        return errorReply(503, "The viewer is not showing cameras");
    if (!m_hooks.showCamera(body.camera, body.seconds))
        return errorReply(404, "No such camera");
    return jsonReply(200, { { "camera", body.camera }, { "seconds", body.seconds }, { "until", m_hooks.now() + body.seconds } });
}
