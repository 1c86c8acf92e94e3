// Pairing, sessions and metrics tokens.
#include "web/Replies.h"
#include "web/WebService.h"

#include "core/Log.h"

using nlohmann::json;

namespace {

WebReply lockedOutReply(int wait)
{
    WebReply reply = errorReply(429, "Too many wrong codes: try again in a minute");
    reply.headers.emplace_back("Retry-After", std::to_string(wait > 0 ? wait : PairingGuard::kLockoutSeconds));
    return reply;
}

} // namespace

WebReply pairingClosedReply(PairingClosedReason why)
{
    const char* reason = "not opened";
    std::string message = "Pairing is closed: press Info on the TV's remote, then enter the code the TV shows";
    switch (why) {
    case PairingClosedReason::NotOpened:
        break;
    case PairingClosedReason::TimedOut:
        reason = "timed out";
        message = "Pairing closed after 10 minutes: press Info on the TV's remote for a new code";
        break;
    case PairingClosedReason::Paired:
        reason = "paired";
        message = "This code has paired a device already: press Info on the TV's remote for a new code";
        break;
    case PairingClosedReason::WrongCodes:
        reason = "wrong codes";
        message = std::string(kPairingClosedWrongCodes) + ": press Info on the TV's remote for a new code";
        break;
    }
    return jsonReply(403, { { "error", "pairing closed" }, { "reason", reason }, { "message", message } });
}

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
    // POST: pairing, only while someone at the TV has opened a window. A
    // locked-out address is refused before its code is looked at.
    if (!m_pairing.isOpen(now))
        return pairingClosedReply(m_pairing.closedReason(now));
    if (int wait = m_pairing.lockedFor(request.peer, now); wait > 0)
        return lockedOutReply(wait);
    std::string code, message;
    if (!parsePairingCode(request.body, code, message))
        return errorReply(400, message);
    switch (m_pairing.attempt(request.peer, code, now)) {
    case PairingResult::Paired: {
        if (m_hooks.pairingChanged)
            m_hooks.pairingChanged(m_pairing);
        NewSession s = m_sessions.createSession(now);
        WebReply reply = jsonReply(201, { { "csrf", s.csrf } });
        reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + s.secret + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
        Log::write(("Web page paired with " + request.peer).c_str());
        return reply;
    }
    case PairingResult::Closed:
        return pairingClosedReply(m_pairing.closedReason(now));
    case PairingResult::LockedOut:
        return lockedOutReply(m_pairing.lockedFor(request.peer, now));
    case PairingResult::WrongCodesClosed:
        Log::write("Pairing closed after too many wrong codes");
        if (m_hooks.pairingChanged)
            m_hooks.pairingChanged(m_pairing);
        return pairingClosedReply(PairingClosedReason::WrongCodes);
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
            list.push_back({ { "id", t.id },
                             { "created", t.created },
                             { "last_used", timeOrNull(t.lastUsed) },
                             { "scope", tokenScopeName(t.scope) } });
        return jsonReply(200, { { "tokens", list } });
    }
    TokenScope scope = TokenScope::Metrics;
    std::string message;
    if (!parseTokenScope(request.body, scope, message))
        return errorReply(400, message);
    auto [id, token] = m_sessions.createToken(now, scope);
    return jsonReply(201, { { "id", id }, { "token", token }, { "scope", tokenScopeName(scope) } });
}
