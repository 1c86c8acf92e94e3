// Pairing, sessions and metrics tokens.
#include "web/Replies.h"
#include "web/WebService.h"

#include "core/Log.h"

using nlohmann::json;

WebReply WebService::session(const WebRequest& request, const std::string& secret)
{
    std::int64_t now = m_hooks.now();
    if (request.method == "GET")
        return jsonReply(200, { { "csrf", SessionStore::csrfOf(secret) } });
    if (request.method == "DELETE") {
        if (request.allSessions)
            m_sessions.endAllSessions();
        else
            m_sessions.endSession(secret);
        WebReply reply = jsonReply(200, { { "ended", request.allSessions ? "all" : "this" } });
        reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
        return reply;
    }
    // POST: pairing. A locked-out address is refused before its code is looked at.
    if (int wait = m_pairing.lockedFor(request.peer, now); wait > 0) {
        WebReply reply = errorReply(429, "Too many wrong codes: try again in a minute");
        reply.headers.emplace_back("Retry-After", std::to_string(wait));
        return reply;
    }
    std::string code, message;
    if (!parsePairingCode(request.body, code, message))
        return errorReply(400, message);
    switch (m_pairing.attempt(request.peer, code, now)) {
    case PairingResult::Paired: {
        NewSession s = m_sessions.createSession(now);
        WebReply reply = jsonReply(201, { { "csrf", s.csrf } });
        reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + s.secret + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
        Log::write(("Web page paired with " + request.peer).c_str());
        return reply;
    }
    case PairingResult::LockedOut: {
        WebReply reply = errorReply(429, "Too many wrong codes: try again in a minute");
        reply.headers.emplace_back("Retry-After", std::to_string(PairingGuard::kLockoutSeconds));
        return reply;
    }
    case PairingResult::WrongCodeReplaced:
        if (m_hooks.codeReplaced)
            m_hooks.codeReplaced(m_pairing.code());
        return errorReply(403, "Wrong pairing code; the TV shows a new one now");
    case PairingResult::Wrong:
        break;
    }
    return errorReply(403, "Wrong pairing code");
}

WebReply WebService::tokens(const WebRequest& request, const Route& r)
{
    std::int64_t now = m_hooks.now();
    if (r.id == RouteId::Token) {
        if (!m_sessions.revokeToken(r.param))
            return errorReply(404, "No such token");
        return jsonReply(200, { { "revoked", r.param } });
    }
    if (request.method == "GET") {
        json list = json::array();
        for (const TokenInfo& t : m_sessions.tokens())
            list.push_back({ { "id", t.id }, { "created", t.created } });
        return jsonReply(200, { { "tokens", list } });
    }
    if (!request.body.empty()) {
        json j;
        std::string message;
        if (!parseJsonObject(request.body, j, message))
            return errorReply(400, message);
        if (!j.empty())
            return errorReply(400, "Unknown field: " + j.begin().key());
    }
    auto [id, token] = m_sessions.createToken(now);
    return jsonReply(201, { { "id", id }, { "token", token } });
}
