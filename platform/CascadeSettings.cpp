/*
 * Keeps string and integer values by section and name in one SQLite table. Each CascadeSettings
 * owns a Store with its own connection, which the constructor opens; if that fails, db stays null
 * and reads and writes return false. The methods that run SQL hold the Store's mutex while they do
 * so. Writes between BeginTransaction and CommitTransaction stand or fall together: a failed write
 * marks the group, and the commit then rolls it back.
 */
#include "platform/CascadeSettings.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformLog.h"

namespace {

struct DbCloser {
    // The v2 close waits for statements that are still alive, where plain sqlite3_close would
    // refuse.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Creates each missing folder of path's parent, mode 0700.
void makeParents(const std::string& path)
{
    // The search starts at 1 to skip the root slash. For /home/u/.config/vistaro/settings.db the
    // last folder made is /home/u/.config/vistaro; the file name has no slash after it and is left
    // to SQLite.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        // An existing folder is the usual case. Any other error ends the walk, and open() then
        // reports the store as unavailable.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// Whole decimal text (surrounding blanks allowed) as a long.
bool parseDecimal(const char* text, long& value)
{
    if (!text) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    // strtol itself skips leading blanks, trailing ones are skipped here: " 42\n" gives 42, while
    // "42x" is refused and value stays unchanged.
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end != '\0') return false;
    value = parsed;
    return true;
}

} // namespace

struct CascadeSettings::Store {
    // Guards the connection and the group flags, and keeps sqlite3_errmsg tied to the call that
    // has just failed.
    std::mutex mutex;
    std::string path;
    std::unique_ptr<sqlite3, DbCloser> db;
    bool inGroup = false;
    bool groupFailed = false; // a write of the open group failed: commit must not keep the rest

    // Call with the mutex held, straight after the failure, while sqlite3_errmsg still describes
    // it. It returns false so that writers can return its result directly.
    bool failedWrite(const CascadeString& name)
    {
        platform_log::write("settings store %s: cannot write %s: %s", path.c_str(), name.c_str(),
                            sqlite3_errmsg(db.get()));
        if (inGroup) groupFailed = true;
        return false;
    }

    bool exec(const char* sql)
    {
        char* message = nullptr;
        int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            platform_log::write("settings store %s: %s: %s", path.c_str(), sql, message ? message : sqlite3_errstr(rc));
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    // The row of (section, name), stepped onto its value; null when the store
    // is closed or holds no such row. Call with the mutex held.
    Statement selectValue(const std::string& section, const CascadeString& name)
    {
        if (!db) return nullptr;
        Statement s = prepare("SELECT value FROM settings WHERE section = ?1 AND name = ?2");
        if (!s) return nullptr;
        // SQLITE_TRANSIENT makes SQLite copy the text, so the returned statement does not depend
        // on how long section and name live.
        sqlite3_bind_text(s.get(), 1, section.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
        // The caller must read the column while it holds the statement: finalizing it ends the
        // life of the value.
        if (sqlite3_step(s.get()) != SQLITE_ROW) return nullptr;
        return s;
    }

    // Null on failure, after logging the reason. Needs an open db.
    Statement prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
            platform_log::write("settings store %s: %s", path.c_str(), sqlite3_errmsg(db.get()));
            return nullptr;
        }
        return Statement(statement);
    }

    bool open()
    {
        sqlite3* handle = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // Taken over before rc is checked: a failed open usually still yields a handle, which has
        // to be closed and carries the error text.
        db.reset(handle);
        if (rc != SQLITE_OK) {
            platform_log::loud("settings store %s cannot be opened (%s); settings will not be kept",
                               path.c_str(), handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
            db.reset();
            return false;
        }
        // Waits up to 5 seconds for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db.get(), 5000);
        // The first statements read the file: a corrupt one fails here.
        bool ok = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") && exec("CREATE TABLE IF NOT EXISTS settings ("
                                                                                             "section TEXT NOT NULL, name TEXT NOT NULL, value, PRIMARY KEY (section, name))");
        if (!ok) {
            // The message must be read before the reset below closes the connection.
            platform_log::loud("settings store %s is unusable (%s); settings will not be kept",
                               path.c_str(), sqlite3_errmsg(db.get()));
            db.reset();
        }
        return ok;
    }
};

std::string CascadeSettings::DatabasePath()
{
    const char* explicitPath = std::getenv("VISTARO_SETTINGS_DB");
    if (explicitPath && *explicitPath) return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the home folder is used, so the store does not
    // depend on the current directory.
    if (config && config[0] == '/') return std::string(config) + "/vistaro/settings.db";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config/vistaro/settings.db";
}

CascadeSettings::CascadeSettings(const CascadeString& section)
    : m_store(new Store)
    , m_section(section.c_str())
{
    m_store->path = DatabasePath();
    const char* explicitPath = std::getenv("VISTARO_SETTINGS_DB");
    // Folders are made for the default locations only; a path given in the environment must
    // already have its folder.
    if (!explicitPath || !*explicitPath) makeParents(m_store->path);
    m_store->open();
}

CascadeSettings::~CascadeSettings()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    // A group still open is dropped: only CommitTransaction keeps its writes.
    if (m_store->db && m_store->inGroup) m_store->exec("ROLLBACK");
}

bool CascadeSettings::IsUsable() const { return m_store->db != nullptr; }

bool CascadeSettings::SectionExists()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db) return false;
    // Any row will do, including the marker that CreateSection leaves.
    Statement s = m_store->prepare("SELECT 1 FROM settings WHERE section = ?1 LIMIT 1");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, m_section.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

bool CascadeSettings::CreateSection()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db) return false;
    // An empty-named row marks a section that holds no values yet.
    Statement s = m_store->prepare("INSERT OR IGNORE INTO settings (section, name, value) VALUES (?1, '', '')");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, m_section.c_str(), -1, SQLITE_TRANSIENT);
    // The step ends in SQLITE_DONE whether the row was inserted or already there, so creating a
    // section twice succeeds and changes nothing.
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        platform_log::loud("settings store %s: cannot create section %s: %s", m_store->path.c_str(),
                           m_section.c_str(), sqlite3_errmsg(m_store->db.get()));
        return false;
    }
    return true;
}

bool CascadeSettings::ReadStringValue(const CascadeString& name, CascadeString& value)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    Statement s = m_store->selectValue(m_section, name);
    if (!s || sqlite3_column_type(s.get(), 0) == SQLITE_NULL) return false;
    // The text must be fetched before its length: this call may convert the value, and
    // sqlite3_column_bytes then counts the converted form. A stored integer 42 reads as "42", 2
    // bytes.
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    value = CascadeString(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
    return true;
}

bool CascadeSettings::ReadIntegerValue(const CascadeString& name, long& value)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    Statement s = m_store->selectValue(m_section, name);
    if (!s) return false;
    switch (sqlite3_column_type(s.get(), 0)) {
    case SQLITE_INTEGER: {
        sqlite3_int64 stored = sqlite3_column_int64(s.get(), 0);
        // Matters where long has 32 bits; a value that does not fit is refused instead of cut
        // short.
        if (stored < LONG_MIN || stored > LONG_MAX) return false;
        value = static_cast<long>(stored);
        return true;
    }
    // Lets a number saved through WriteStringValue be read as an integer, as long as the whole
    // text is decimal.
    case SQLITE_TEXT:
        return parseDecimal(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)), value);
    default:
        return false;
    }
}

bool CascadeSettings::WriteStringValue(const CascadeString& name, const CascadeString& value)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db) return false;
    // (section, name) is the primary key, so a second write replaces the first. The value column
    // has no declared type and keeps text as text, which is why ReadIntegerValue checks the stored
    // type.
    Statement s = m_store->prepare("INSERT OR REPLACE INTO settings (section, name, value) VALUES (?1, ?2, ?3)");
    if (!s) return m_store->failedWrite(name);
    sqlite3_bind_text(s.get(), 1, m_section.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 3, value.c_str(), static_cast<int>(value.GetLength()), SQLITE_TRANSIENT);
    // Outside a group SQLite commits this statement by itself; inside one, a failure here also
    // dooms the commit.
    if (sqlite3_step(s.get()) != SQLITE_DONE) return m_store->failedWrite(name);
    return true;
}

bool CascadeSettings::WriteIntegerValue(const CascadeString& name, long value)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db) return false;
    Statement s = m_store->prepare("INSERT OR REPLACE INTO settings (section, name, value) VALUES (?1, ?2, ?3)");
    if (!s) return m_store->failedWrite(name);
    sqlite3_bind_text(s.get(), 1, m_section.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 3, value);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return m_store->failedWrite(name);
    return true;
}

bool CascadeSettings::BeginTransaction()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    // Groups do not nest: a second begin returns false and leaves the open group as it is.
    if (!m_store->db || m_store->inGroup) return false;
    // IMMEDIATE takes the write lock now, so a conflict with another writer shows up here and not
    // halfway through the group.
    if (!m_store->exec("BEGIN IMMEDIATE")) return false;
    m_store->inGroup = true;
    m_store->groupFailed = false;
    return true;
}

bool CascadeSettings::CommitTransaction()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db || !m_store->inGroup) return false;
    // Cleared first because the group is over whichever way the commit goes; later writes stand
    // alone again.
    m_store->inGroup = false;
    // After a failed write COMMIT is not even tried: if the second of three writes failed, the
    // first and third are undone as well.
    if (!m_store->groupFailed && m_store->exec("COMMIT")) return true;
    m_store->exec("ROLLBACK"); // nothing of the group is kept
    return false;
}

bool CascadeSettings::RollbackTransaction()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    if (!m_store->db || !m_store->inGroup) return false;
    m_store->inGroup = false;
    return m_store->exec("ROLLBACK");
}
