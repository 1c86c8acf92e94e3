#include "web/SessionStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running side by side apart. Two objects alive in one process
// would share the directory, and the first to die would delete it for both.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("vistaro-sessions-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Joins the raw bytes of every file in the directory, so side files a database may leave next to
// its main file are searched too.
std::string fileBytes(const fs::path& dir)
{
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

} // namespace

TEST(SessionStore, sessions_and_tokens_survive_a_restart_and_only_their_hashes_are_stored)
{
    TempDir dir;
    std::string db = (dir.path / "web.db").string();
    NewSession s;
    std::string tokenId, token;
    {
        SessionStore store(db);
        ASSERT_TRUE(store.isPersistent());
        s = store.createSession(1000);
        std::tie(tokenId, token) = store.createToken(1000);
        EXPECT_EQ(s.secret.size(), 64u);
        EXPECT_EQ(s.csrf, SessionStore::csrfOf(s.secret));
        EXPECT_NE(s.csrf, s.secret);
    }
    std::string bytes = fileBytes(dir.path);
    EXPECT_EQ(bytes.find(s.secret), std::string::npos);
    EXPECT_EQ(bytes.find(s.csrf), std::string::npos);
    EXPECT_EQ(bytes.find(token.substr(4)), std::string::npos);

    SessionStore again(db);
    EXPECT_TRUE(again.sessionValid(s.secret, 2000));
    EXPECT_EQ(again.tokens().at(0).lastUsed, 0);
    EXPECT_TRUE(again.tokenValid(token, 2000));
    EXPECT_FALSE(again.sessionValid(std::string(64, 'a'), 2000));
    EXPECT_FALSE(again.tokenValid(token + "x", 2000));
    // When a token was made and last used is kept with it.
    std::vector<TokenInfo> listed = SessionStore(db).tokens();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].created, 1000);
    EXPECT_EQ(listed[0].lastUsed, 2000);
    EXPECT_TRUE(again.revokeToken(tokenId));
    EXPECT_FALSE(again.revokeToken(tokenId));
    EXPECT_FALSE(SessionStore(db).tokenValid(token, 3000));
}

TEST(SessionStore, thirty_idle_days_end_a_session_and_use_keeps_it)
{
    SessionStore store("");
    const std::int64_t day = 24 * 3600;
    NewSession used = store.createSession(0);
    NewSession idle = store.createSession(0);
    // Ten-day gaps stay under the limit, so day 60 still passes for a session created at 0.
    for (int d = 10; d <= 60; d += 10)
        EXPECT_TRUE(store.sessionValid(used.secret, d * day)) << d;
    EXPECT_FALSE(store.sessionValid(idle.secret, 30 * day + 1));
    EXPECT_FALSE(store.sessionValid(idle.secret, 0)); // gone for good
}

TEST(SessionStore, ending_one_or_all_tells_the_listener)
{
    SessionStore store("");
    std::vector<std::string> ended;
    int allEnded = 0;
    store.setEndedListener([&](const std::vector<std::string>& hashes, bool all) {
        ended.insert(ended.end(), hashes.begin(), hashes.end());
        allEnded += all;
    });
    NewSession a = store.createSession(0), b = store.createSession(0), c = store.createSession(0);
    store.endSession(a.secret);
    EXPECT_EQ(ended, std::vector<std::string> { SessionStore::sessionHash(a.secret) });
    EXPECT_FALSE(store.sessionValid(a.secret, 1));
    EXPECT_TRUE(store.sessionValid(b.secret, 1));
    store.endAllSessions();
    EXPECT_FALSE(store.sessionValid(b.secret, 1));
    EXPECT_FALSE(store.sessionValid(c.secret, 1));
    EXPECT_EQ(store.sessionCount(), 0u);
    EXPECT_EQ(allEnded, 1);
}

TEST(SessionStore, past_a_hundred_sessions_a_new_one_ends_the_longest_idle)
{
    TempDir dir;
    std::string db = (dir.path / "web.db").string();
    std::vector<NewSession> made;
    std::vector<std::string> ended;
    {
        SessionStore store(db);
        store.setEndedListener([&](const std::vector<std::string>& hashes, bool) {
            ended.insert(ended.end(), hashes.begin(), hashes.end());
        });
        for (std::size_t i = 0; i < SessionStore::kMostSessions; ++i)
            made.push_back(store.createSession(static_cast<std::int64_t>(i) * 100));
        // The first, used lately, stays; the second is now the idlest.
        EXPECT_TRUE(store.sessionValid(made[0].secret, 20000));
        for (int i = 0; i < 50; ++i)
            store.createSession(30000 + i);
        EXPECT_EQ(store.sessionCount(), SessionStore::kMostSessions);
        EXPECT_TRUE(store.sessionKnown(made[0].secret, 30100));
        EXPECT_FALSE(store.sessionKnown(made[1].secret, 30100));
        EXPECT_TRUE(store.sessionKnown(made[51].secret, 30100));
        EXPECT_EQ(ended.size(), 50u);
        EXPECT_EQ(ended[0], SessionStore::sessionHash(made[1].secret));
    }
    // The file holds no more than the bound either.
    EXPECT_EQ(SessionStore(db).sessionCount(), SessionStore::kMostSessions);
}

TEST(SessionStore, a_file_that_is_not_a_database_leaves_the_store_in_memory)
{
    TempDir dir;
    fs::path bad = dir.path / "web.db";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // store opens it.
    std::ofstream(bad) << "this is not SQLite, just text that is long enough to have a header page";
    SessionStore store(bad.string());
    EXPECT_FALSE(store.isPersistent());
    NewSession s = store.createSession(5);
    EXPECT_TRUE(store.sessionValid(s.secret, 6));
}

TEST(SessionStore, of_sessions_idle_as_long_the_oldest_goes_first)
{
    SessionStore store("");
    std::vector<NewSession> made;
    for (std::size_t i = 0; i < SessionStore::kMostSessions; ++i)
        made.push_back(store.createSession(7));
    store.createSession(7);
    EXPECT_FALSE(store.sessionKnown(made[0].secret, 7));
    EXPECT_TRUE(store.sessionKnown(made[1].secret, 7));
}

TEST(SessionStore, a_token_keeps_its_scope_and_tokens_from_before_scopes_are_metrics_tokens)
{
    TempDir dir;
    std::string db = (dir.path / "web-sessions.db").string();
    {
        // A store written before tokens had a scope.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        std::string old = "vst_" + std::string(64, 'a');
        std::string sql = "CREATE TABLE sessions (hash TEXT PRIMARY KEY, created INTEGER, last_used INTEGER);"
                          "CREATE TABLE tokens (hash TEXT PRIMARY KEY, id TEXT UNIQUE, created INTEGER);"
                          "INSERT INTO tokens VALUES ('"
            + sha256Hex(old) + "', '0011223344556677', 5);";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        SessionStore store(db);
        EXPECT_EQ(store.tokenScope(old, 2000), TokenScope::Metrics);
    }
    std::string control;
    {
        SessionStore store(db);
        control = store.createToken(1000, TokenScope::Control).second;
        EXPECT_EQ(store.tokenScope(control, 2000), TokenScope::Control);
    }
    SessionStore again(db);
    EXPECT_EQ(again.tokenScope(control, 2000), TokenScope::Control);
    EXPECT_EQ(again.tokenScope(control + "x", 2000), std::nullopt);
    int controls = 0;
    for (const TokenInfo& t : again.tokens())
        controls += t.scope == TokenScope::Control;
    EXPECT_EQ(controls, 1);
    EXPECT_EQ(again.tokens().size(), 2u);
}
