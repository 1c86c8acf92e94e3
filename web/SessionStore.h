// The web service's sessions and metrics tokens, in an SQLite file of their
// own beside the settings. Only SHA-256 hashes of the secrets are stored:
// the file gives nobody a way in. A session's CSRF token is derived from its
// secret, so it is not stored either. Sessions end after 30 idle days.
//
// Threads: any; one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

// SHA-256 of text, lower-case hexadecimal.
std::string sha256Hex(const std::string& text);

struct NewSession {
    std::string secret; // the cookie's value: 256 random bits as hex
    std::string csrf;
};

// What a token may do: read the metrics (the default), or control the
// screen (show a camera, press the remote's keys, read the state).
enum class TokenScope { Metrics,
                        Control };
const char* tokenScopeName(TokenScope scope); // "metrics", "control"
std::optional<TokenScope> tokenScopeNamed(const std::string& name);

struct TokenInfo {
    std::string id;
    std::int64_t created = 0;
    TokenScope scope = TokenScope::Metrics;
};

class SessionStore {
public:
    static constexpr std::int64_t kIdleLimitSeconds = 30LL * 24 * 3600;
    // A session's last use is written at most this often.
    static constexpr std::int64_t kTouchEverySeconds = 3600;

    // path "" keeps everything in memory. A file that cannot be opened is
    // logged; the store then works in memory.
    explicit SessionStore(const std::string& path);
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    bool isPersistent() const { return m_db != nullptr; }

    NewSession createSession(std::int64_t now);
    // True when secret names a live session; notes its use (*noted, when
    // given, says whether this use was written: at most hourly).
    bool sessionValid(const std::string& secret, std::int64_t now, bool* noted = nullptr);
    // The same, without noting a use.
    bool sessionKnown(const std::string& secret, std::int64_t now) const;
    void endSession(const std::string& secret);
    void endAllSessions();
    std::size_t sessionCount() const;

    // The CSRF token that goes with a session secret.
    static std::string csrfOf(const std::string& secret);

    // A new token: its id and the token itself (shown once).
    std::pair<std::string, std::string> createToken(std::int64_t now, TokenScope scope = TokenScope::Metrics);
    bool tokenValid(const std::string& token) const { return tokenScope(token).has_value(); }
    // The scope of a live token; empty for an unknown or revoked one.
    std::optional<TokenScope> tokenScope(const std::string& token) const;
    bool revokeToken(const std::string& id);
    std::vector<TokenInfo> tokens() const;

private:
    struct Session {
        std::int64_t created = 0, lastUsed = 0;
    };
    struct Token {
        std::string id;
        std::int64_t created = 0;
        TokenScope scope = TokenScope::Metrics;
    };
    void exec(const char* sql, const std::vector<std::string>& args);

    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, Session> m_sessions; // by hash
    std::unordered_map<std::string, Token> m_tokens; // by hash
};
