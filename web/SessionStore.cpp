#include "web/SessionStore.h"

#include "core/Digests.h"
#include "core/Log.h"
#include "web/Pairing.h"
#include "web/WebRules.h"

#include <sqlite3.h>

std::string sha256Hex(const std::string& text) { return sha256HexOf(text); }

SessionStore::SessionStore(const std::string& path)
{
    if (path.empty())
        return;
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Log::write(("Web sessions kept in memory only: cannot open " + path).c_str());
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const char* schema = "CREATE TABLE IF NOT EXISTS sessions (hash TEXT PRIMARY KEY, created INTEGER, last_used INTEGER);"
                         "CREATE TABLE IF NOT EXISTS tokens (hash TEXT PRIMARY KEY, id TEXT UNIQUE, created INTEGER);";
    if (sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Log::write(("Web sessions kept in memory only: " + path + " is not a sessions database").c_str());
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // Stores made before tokens noted their last use lack the column.
    sqlite3_exec(m_db, "ALTER TABLE tokens ADD COLUMN last_used INTEGER DEFAULT 0", nullptr, nullptr, nullptr);
    // Tokens made before scopes existed are metrics tokens. Fails harmlessly
    // once the column is there.
    sqlite3_exec(m_db, "ALTER TABLE tokens ADD COLUMN scope TEXT NOT NULL DEFAULT 'metrics'", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT hash, created, last_used FROM sessions ORDER BY created, rowid", -1, &st,
                           nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* hash = sqlite3_column_text(st, 0);
            if (hash)
                m_sessions[reinterpret_cast<const char*>(hash)]
                    = { sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2), m_nextOrder++ };
        }
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(m_db, "SELECT hash, id, created, last_used, scope FROM tokens", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* hash = sqlite3_column_text(st, 0);
            const unsigned char* id = sqlite3_column_text(st, 1);
            const unsigned char* scope = sqlite3_column_text(st, 4);
            // A scope this version does not know gives no right at all.
            std::optional<TokenScope> known = tokenScopeNamed(scope ? reinterpret_cast<const char*>(scope) : "");
            if (hash && id && known)
                m_tokens[reinterpret_cast<const char*>(hash)]
                    = { reinterpret_cast<const char*>(id), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3), *known };
        }
    }
    sqlite3_finalize(st);
    // A store grown past the bound (by an older version) is cut back to it.
    std::vector<std::string> ended;
    while (m_sessions.size() > kMostSessions) {
        auto gone = idlest();
        ended.push_back(gone->first);
        m_sessions.erase(gone);
    }
    if (!ended.empty()) {
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& hash : ended)
            exec("DELETE FROM sessions WHERE hash = ?1", { hash });
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr);
    }
}

std::unordered_map<std::string, SessionStore::Session>::iterator SessionStore::idlest()
{
    auto found = m_sessions.begin();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        const Session& a = it->second;
        const Session& b = found->second;
        if (a.lastUsed < b.lastUsed || (a.lastUsed == b.lastUsed && a.order < b.order))
            found = it;
    }
    return found;
}

void SessionStore::setEndedListener(EndedListener listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_ended = std::move(listener);
}

void SessionStore::notifyEnded(const std::vector<std::string>& hashes, bool allEnded)
{
    if (hashes.empty() && !allEnded)
        return;
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_ended)
        m_ended(hashes, allEnded);
}

SessionStore::~SessionStore()
{
    if (m_db)
        sqlite3_close(m_db);
}

// Runs one writing statement with args bound to ?1, ?2 and so on. Callers hold m_mutex and change
// the map themselves. A failed write is only logged, so the map and the file can then differ until
// the program ends.
void SessionStore::exec(const char* sql, const std::vector<std::string>& args)
{
    if (!m_db)
        return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
        Log::write("Web sessions: cannot prepare a statement");
        return;
    }
    // SQLite numbers parameters from 1. Times are bound as text as well; the INTEGER columns turn
    // them back into numbers. SQLITE_TRANSIENT makes SQLite take its own copy of each string.
    for (std::size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE)
        Log::write("Web sessions: a write to the sessions database failed");
    sqlite3_finalize(st);
}

std::string SessionStore::csrfOf(const std::string& secret)
{
    // The prefix keeps this value apart from the stored hash: without it, the hash in the file
    // would itself be the CSRF token.
    return sha256Hex("vistaro csrf " + secret);
}

NewSession SessionStore::createSession(std::int64_t now)
{
    NewSession s;
    s.secret = randomHex(32);
    s.csrf = csrfOf(s.secret);
    std::string hash = sha256Hex(s.secret);
    std::vector<std::string> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sessions.size() >= kMostSessions) {
            // The longest idle makes room (expired ones first, being idlest).
            auto gone = idlest();
            ended.push_back(gone->first);
            exec("DELETE FROM sessions WHERE hash = ?1", { gone->first });
            m_sessions.erase(gone);
        }
        m_sessions[hash] = { now, now, m_nextOrder++ };
        exec("INSERT OR REPLACE INTO sessions (hash, created, last_used) VALUES (?1, ?2, ?3)",
             { hash, std::to_string(now), std::to_string(now) });
    }
    notifyEnded(ended, false);
    return s;
}

bool SessionStore::sessionValid(const std::string& secret, std::int64_t now, bool* noted)
{
    if (noted)
        *noted = false;
    if (secret.size() != 64)
        return false;
    // The lookup is by hash: the secret itself is never compared.
    std::string hash = sha256Hex(secret);
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(hash);
    if (it == m_sessions.end())
        return false;
    if (now - it->second.lastUsed > kIdleLimitSeconds) {
        m_sessions.erase(it);
        exec("DELETE FROM sessions WHERE hash = ?1", { hash });
        lock.unlock();
        notifyEnded({ hash }, false);
        return false;
    }
    if (now - it->second.lastUsed >= kTouchEverySeconds) {
        it->second.lastUsed = now;
        exec("UPDATE sessions SET last_used = ?2 WHERE hash = ?1", { hash, std::to_string(now) });
        if (noted)
            *noted = true;
    }
    return true;
}

bool SessionStore::sessionKnown(const std::string& secret, std::int64_t now) const
{
    if (secret.size() != 64)
        return false;
    return hashKnown(sha256Hex(secret), now);
}

bool SessionStore::hashKnown(const std::string& hash, std::int64_t now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(hash);
    return it != m_sessions.end() && now - it->second.lastUsed <= kIdleLimitSeconds;
}

void SessionStore::endSession(const std::string& secret)
{
    std::string hash = sha256Hex(secret);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.erase(hash);
        exec("DELETE FROM sessions WHERE hash = ?1", { hash });
    }
    notifyEnded({ hash }, false);
}

void SessionStore::endAllSessions()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.clear();
        exec("DELETE FROM sessions", {});
    }
    notifyEnded({}, true);
}

std::size_t SessionStore::sessionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

const char* tokenScopeName(TokenScope scope)
{
    return scope == TokenScope::Control ? "control" : "metrics";
}

std::optional<TokenScope> tokenScopeNamed(const std::string& name)
{
    if (name == "metrics")
        return TokenScope::Metrics;
    if (name == "control")
        return TokenScope::Control;
    return std::nullopt;
}

std::pair<std::string, std::string> SessionStore::createToken(std::int64_t now, TokenScope scope)
{
    std::string id = randomHex(8);
    std::string token = "vst_" + randomHex(32);
    std::string hash = sha256Hex(token);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens[hash] = { id, now, 0, scope };
    exec("INSERT INTO tokens (hash, id, created, scope) VALUES (?1, ?2, ?3, ?4)",
         { hash, id, std::to_string(now), tokenScopeName(scope) });
    return { id, token };
}

std::optional<TokenScope> SessionStore::tokenScope(const std::string& token, std::int64_t now)
{
    if (token.empty() || token.size() > 200)
        return std::nullopt;
    std::string hash = sha256Hex(token);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tokens.find(hash);
    if (it == m_tokens.end())
        return std::nullopt;
    if (it->second.lastUsed == 0 || now - it->second.lastUsed >= kTouchEverySeconds) {
        it->second.lastUsed = now;
        exec("UPDATE tokens SET last_used = ?2 WHERE hash = ?1", { hash, std::to_string(now) });
    }
    return it->second.scope;
}

bool SessionStore::revokeToken(const std::string& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        if (it->second.id == id) {
            // The file's row goes first, because the statement takes its hash from the map entry
            // that the next line destroys.
            exec("DELETE FROM tokens WHERE hash = ?1", { it->first });
            m_tokens.erase(it);
            return true;
        }
    return false;
}

std::vector<TokenInfo> SessionStore::tokens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TokenInfo> out;
    for (const auto& [hash, t] : m_tokens)
        out.push_back({ t.id, t.created, t.lastUsed, t.scope });
    return out;
}
