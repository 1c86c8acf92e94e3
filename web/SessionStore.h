// The web service's sessions and metrics tokens, in an SQLite file of their
// own beside the settings. Only SHA-256 hashes of the secrets are stored:
// the file gives nobody a way in. A session's CSRF token is derived from its
// secret, so it is not stored either. Sessions end after 30 idle days; at
// most kMostSessions are kept, a new one past that ending the longest idle.
//
// Threads: any; one lock.
#pragma once

#include <cstdint>
#include <functional>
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
    std::int64_t lastUsed = 0; // 0: never used
    TokenScope scope = TokenScope::Metrics;
};

class SessionStore {
public:
    static constexpr std::int64_t kIdleLimitSeconds = 30LL * 24 * 3600;
    // A session's last use is written at most this often.
    static constexpr std::int64_t kTouchEverySeconds = 3600;
    static constexpr std::size_t kMostSessions = 100;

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
    // The same, by the secret's hash (sessionHash).
    bool hashKnown(const std::string& hash, std::int64_t now) const;
    void endSession(const std::string& secret);
    void endAllSessions();
    std::size_t sessionCount() const;
    // What a session is known by outside the store (its event streams).
    static std::string sessionHash(const std::string& secret) { return sha256Hex(secret); }
    // Called with the hashes of sessions that ended (signed out, pushed out
    // by a new one, expired), or with allEnded; on the thread that ended
    // them, with no lock of the store held.
    using EndedListener = std::function<void(const std::vector<std::string>& hashes, bool allEnded)>;
    void setEndedListener(EndedListener listener);

    // The CSRF token that goes with a session secret.
    static std::string csrfOf(const std::string& secret);

    // A new token: its id and the token itself (shown once).
    std::pair<std::string, std::string> createToken(std::int64_t now, TokenScope scope = TokenScope::Metrics);
    // True for a live token; notes its use (written at most hourly).
    bool tokenValid(const std::string& token, std::int64_t now) { return tokenScope(token, now).has_value(); }
    // The scope of a live token, noting its use; empty for an unknown or
    // revoked one.
    std::optional<TokenScope> tokenScope(const std::string& token, std::int64_t now);
    bool revokeToken(const std::string& id);
    std::vector<TokenInfo> tokens() const;

private:
    struct Session {
        std::int64_t created = 0, lastUsed = 0;
        std::uint64_t order = 0; // of creation: the older of two as idle goes first
    };
    // The session to end for a new one: the longest idle. Under m_mutex.
    std::unordered_map<std::string, Session>::iterator idlest();
    std::uint64_t m_nextOrder = 1;
    struct Token {
        std::string id;
        std::int64_t created = 0, lastUsed = 0;
        TokenScope scope = TokenScope::Metrics;
    };
    void exec(const char* sql, const std::vector<std::string>& args);
    void notifyEnded(const std::vector<std::string>& hashes, bool allEnded);

    std::mutex m_listenerMutex;
    EndedListener m_ended; // guarded by m_listenerMutex

    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, Session> m_sessions; // by hash
    std::unordered_map<std::string, Token> m_tokens; // by hash
};
