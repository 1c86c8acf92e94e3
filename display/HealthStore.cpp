/*
 * Keeps camera health records in a map and mirrors them to SQLite when a file is open. The
 * constructor loads the saved records once; find, get, nextDue and all then answer from the map,
 * while put, putRequest and the removals change the map first and the file after. Hourly counts
 * take another path: with a file they live there and are queried on demand, without one they sit
 * in Impl::hours. Methods that touch this state hold the mutex, and Impl's own functions rely on
 * that, except open, which runs during construction. A null db means memory-only operation.
 */
#include "display/HealthStore.h"

#include "core/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// The _v2 close accepts a connection that still has unfinalized statements and frees it after the
// last one goes. Impl::open depends on this when it drops db with some statements already
// prepared.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The primary key on url is what makes INSERT OR REPLACE overwrite a camera's row. IF NOT EXISTS
// leaves an existing table as it is, so a column added here does not appear in files made earlier.
const char* const kSchema = "CREATE TABLE IF NOT EXISTS camera_health ("
                            " url TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL DEFAULT '',"
                            " last_attempt INTEGER NOT NULL DEFAULT 0, last_success INTEGER NOT NULL DEFAULT 0,"
                            " last_result INTEGER NOT NULL DEFAULT 0, last_message TEXT NOT NULL DEFAULT '',"
                            " consecutive_failures INTEGER NOT NULL DEFAULT 0, next_due INTEGER NOT NULL DEFAULT 0,"
                            " last_modified TEXT NOT NULL DEFAULT '', etag TEXT NOT NULL DEFAULT '',"
                            " content_hash TEXT NOT NULL DEFAULT '', hash_changed INTEGER NOT NULL DEFAULT 0,"
                            " picture_time INTEGER NOT NULL DEFAULT 0, picture_file TEXT NOT NULL DEFAULT '',"
                            " unchanged_seconds INTEGER NOT NULL DEFAULT 0, frozen_since INTEGER NOT NULL DEFAULT 0)";

// One row per camera and hour with requests.
const char* const kHourlySchema = "CREATE TABLE IF NOT EXISTS camera_health_hourly ("
                                  " url TEXT NOT NULL, hour_start INTEGER NOT NULL,"
                                  " attempts INTEGER NOT NULL DEFAULT 0, failures INTEGER NOT NULL DEFAULT 0,"
                                  " PRIMARY KEY (url, hour_start)) WITHOUT ROWID";

constexpr std::int64_t kHour = 3600;

// Start of the hour holding t: 7300 gives 7200. Division truncates toward zero, so -1 first gives
// 0, which lies after t, and is moved back to -3600.
std::int64_t hourOf(std::int64_t t)
{
    std::int64_t h = t / kHour * kHour;
    return h > t ? h - kHour : h; // floor, also before 1970
}

// The first hour still kept when the hour holding t is the newest.
std::int64_t oldestKeptHour(std::int64_t t)
{
    // The newest hour counts as one of the 168 kept: if t lies in hour number 1000, the result is
    // the start of hour 833, and 833 to 1000 are 168 hours.
    return hourOf(t) - HealthStore::kHoursKeptSeconds + kHour;
}

// kStripHours empty cells ending with the hour holding now.
std::vector<HourCell> emptyStrip(std::int64_t now)
{
    std::vector<HourCell> strip;
    strip.reserve(HealthStore::kStripHours);
    std::int64_t last = hourOf(now);
    // Counts down so that the oldest hour comes first: with now in hour 100 the cells run from
    // hour 77 to hour 100.
    for (int i = HealthStore::kStripHours - 1; i >= 0; --i)
        strip.push_back({ last - i * kHour, 0, 0 });
    return strip;
}

// Adds counts to the cell of one hour and ignores hours outside the strip. The index is only right
// for strips without gaps, as emptyStrip makes them: with the front at hour 77, hour 79 lands in
// cell 2.
void addToStrip(std::vector<HourCell>& strip, std::int64_t hourStart, int attempts, int failures)
{
    if (strip.empty() || hourStart < strip.front().hourStart || hourStart > strip.back().hourStart)
        return;
    HourCell& cell = strip[static_cast<std::size_t>((hourStart - strip.front().hourStart) / kHour)];
    cell.attempts += attempts;
    cell.failures += failures;
}

// The order here is a contract with Impl::write and Impl::open. Bind parameters count from 1 and
// result columns from 0, so next_due is parameter 8 when written and column 7 when read.
const char* const kColumns = "url, name, last_attempt, last_success, last_result, last_message, consecutive_failures,"
                             " next_due, last_modified, etag, content_hash, hash_changed, picture_time, picture_file,"
                             " unchanged_seconds, frozen_since";

// Copies the value at once, because SQLite's pointer does not outlast the next step or reset of
// the statement. SQL NULL becomes an empty string.
std::string text(sqlite3_stmt* s, int column)
{
    const unsigned char* value = sqlite3_column_text(s, column);
    return value ? reinterpret_cast<const char*>(value) : "";
}

// Reads the connection's latest error, so it must be called before another SQLite call replaces
// that message. Text beyond the buffer is cut off.
void logStoreError(const std::string& path, const char* what, sqlite3* db)
{
    char message[700];
    std::snprintf(message, sizeof message, "camera health store %s: %s: %s", path.c_str(), what,
                  db ? sqlite3_errmsg(db) : "cannot open");
    Log::write(message);
}

} // namespace

// Member order matters: members are destroyed in reverse, so the statements are finalized before
// the connection they belong to is closed.
struct HealthStore::Impl {
    mutable std::mutex mutex;
    std::unordered_map<std::string, HealthRecord> records;
    std::unique_ptr<sqlite3, DbCloser> db;
    Statement upsert;
    Statement remove;
    Statement countHour;
    Statement removeHours;
    Statement pruneHours;
    Statement stripOfOne;
    // The hours of a store without a file.
    std::unordered_map<std::string, std::vector<HourCell>> hours;
    // Starting at 0 lets the first request after start-up prune what expired while the program was
    // not running.
    std::int64_t prunedBefore = 0; // hours before this are gone

    Statement prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &s, nullptr) != SQLITE_OK)
            return nullptr;
        return Statement(s);
    }

    // Opens the file, creates the tables, prepares the statements and loads the records. Each
    // failure resets db, which leaves a working store that keeps its data in memory.
    bool open(const std::string& path)
    {
        sqlite3* handle = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // SQLite usually hands out a handle even when opening fails; owning it before the result
        // is checked lets the error text be read and the handle be closed.
        db.reset(handle);
        if (rc != SQLITE_OK) {
            logStoreError(path, "open", db.get());
            db.reset();
            return false;
        }
        // Waits up to 5 seconds for a lock held by another connection instead of failing at once.
        sqlite3_busy_timeout(db.get(), 5000);
        // WAL: a reader (vistaro --health) never blocks the viewer, and a
        // power cut loses at most the last changes, never the file.
        sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // The tables must exist before the statements below are prepared, since SQLite resolves
        // table and column names at that point.
        if (sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(db.get(), kHourlySchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            logStoreError(path, "schema", db.get());
            db.reset();
            return false;
        }
        // REPLACE writes the whole row, so callers pass a complete record, not just the changed
        // fields.
        std::string insert = std::string("INSERT OR REPLACE INTO camera_health (") + kColumns
            + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
        upsert = prepare(insert.c_str());
        remove = prepare("DELETE FROM camera_health WHERE url = ?1");
        // The first request of an hour inserts the row and later ones add to it. Failed, good,
        // failed gives attempts/failures of 1/1, 2/1 and 3/2.
        countHour = prepare("INSERT INTO camera_health_hourly (url, hour_start, attempts, failures) VALUES (?1, ?2, 1, ?3)"
                            " ON CONFLICT (url, hour_start) DO UPDATE SET attempts = attempts + 1,"
                            " failures = failures + excluded.failures");
        removeHours = prepare("DELETE FROM camera_health_hourly WHERE url = ?1");
        pruneHours = prepare("DELETE FROM camera_health_hourly WHERE hour_start < ?1");
        stripOfOne = prepare("SELECT hour_start, attempts, failures FROM camera_health_hourly"
                             " WHERE url = ?1 AND hour_start >= ?2 AND hour_start <= ?3");
        std::string select = std::string("SELECT ") + kColumns + " FROM camera_health";
        Statement all = prepare(select.c_str());
        if (!upsert || !remove || !all || !countHour || !removeHours || !pruneHours || !stripOfOne) {
            logStoreError(path, "prepare", db.get());
            db.reset();
            return false;
        }
        // Only the records are loaded; the hourly rows stay in the file until a strip is asked
        // for.
        while (sqlite3_step(all.get()) == SQLITE_ROW) {
            HealthRecord r;
            sqlite3_stmt* s = all.get();
            r.url = text(s, 0);
            r.name = text(s, 1);
            r.lastAttempt = sqlite3_column_int64(s, 2);
            r.lastSuccess = sqlite3_column_int64(s, 3);
            r.lastResult = sqlite3_column_int(s, 4);
            r.lastMessage = text(s, 5);
            r.consecutiveFailures = sqlite3_column_int(s, 6);
            r.nextDue = sqlite3_column_int64(s, 7);
            r.lastModified = text(s, 8);
            r.etag = text(s, 9);
            r.contentHash = text(s, 10);
            r.hashChanged = sqlite3_column_int64(s, 11);
            r.pictureTime = sqlite3_column_int64(s, 12);
            r.pictureFile = text(s, 13);
            r.unchangedSeconds = sqlite3_column_int64(s, 14);
            r.frozenSince = sqlite3_column_int64(s, 15);
            records[r.url] = r;
        }
        return true;
    }

    bool write(const HealthRecord& r)
    {
        // Having no file counts as success, so put on a memory-only store returns true.
        if (!db)
            return true;
        sqlite3_stmt* s = upsert.get();
        // SQLite refuses to bind values to a statement that has been stepped and not reset.
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, r.url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, r.lastAttempt);
        sqlite3_bind_int64(s, 4, r.lastSuccess);
        sqlite3_bind_int(s, 5, r.lastResult);
        sqlite3_bind_text(s, 6, r.lastMessage.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 7, r.consecutiveFailures);
        sqlite3_bind_int64(s, 8, r.nextDue);
        sqlite3_bind_text(s, 9, r.lastModified.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 10, r.etag.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 11, r.contentHash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 12, r.hashChanged);
        sqlite3_bind_int64(s, 13, r.pictureTime);
        sqlite3_bind_text(s, 14, r.pictureFile.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 15, r.unchangedSeconds);
        sqlite3_bind_int64(s, 16, r.frozenSince);
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return ok;
    }

    // Runs a statement whose values are already bound and leaves it ready for the next use. The
    // bindings are cleared separately because a reset keeps them.
    static bool run(sqlite3_stmt* s)
    {
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return ok;
    }

    bool writeHour(const std::string& url, std::int64_t hourStart, bool failed)
    {
        sqlite3_stmt* s = countHour.get();
        sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, hourStart);
        sqlite3_bind_int(s, 3, failed ? 1 : 0);
        return run(s);
    }

    // Drops hours that began before `before`, at most once an hour.
    bool prune(std::int64_t before)
    {
        // The cutoff moves forward only when a request falls in a newer hour, so other requests
        // return here. A request time earlier than the last one prunes nothing.
        if (before <= prunedBefore)
            return true;
        // Recorded before the delete has succeeded; putRequest sets it back to 0 when its
        // transaction fails.
        prunedBefore = before;
        if (!db) {
            for (auto it = hours.begin(); it != hours.end();) {
                auto& cells = it->second;
                // remove_if keeps the remaining cells in order, which the binary search in
                // countInMemory needs.
                cells.erase(std::remove_if(cells.begin(), cells.end(),
                                           [before](const HourCell& c) { return c.hourStart < before; }),
                            cells.end());
                // A camera with no hours left loses its map entry too, so the map does not fill up
                // with empty lists.
                it = cells.empty() ? hours.erase(it) : std::next(it);
            }
            return true;
        }
        sqlite3_stmt* s = pruneHours.get();
        sqlite3_bind_int64(s, 1, before);
        return run(s);
    }

    // Keeps each camera's cells sorted by hour. lower_bound finds either the hour's cell or the
    // place to insert it, so a request from an earlier hour still lands in order.
    void countInMemory(const std::string& url, std::int64_t hourStart, bool failed)
    {
        auto& cells = hours[url];
        auto it = std::lower_bound(cells.begin(), cells.end(), hourStart,
                                   [](const HourCell& c, std::int64_t h) { return c.hourStart < h; });
        if (it == cells.end() || it->hourStart != hourStart)
            it = cells.insert(it, HourCell { hourStart, 0, 0 });
        it->attempts += 1;
        it->failures += failed ? 1 : 0;
    }
};

// m_path keeps the given path even when opening fails; isPersistent tells whether a file is really
// in use.
HealthStore::HealthStore(const std::string& path)
    : m_impl(new Impl)
    , m_path(path)
{
    if (!path.empty())
        m_impl->open(path);
}

HealthStore::~HealthStore() = default;

bool HealthStore::isPersistent() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->db != nullptr;
}

// Returns a copy, because another thread may change or erase the record once the lock is released.
std::optional<HealthRecord> HealthStore::find(const std::string& url) const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto it = m_impl->records.find(url);
    if (it == m_impl->records.end())
        return std::nullopt;
    return it->second;
}

HealthRecord HealthStore::get(const std::string& url) const
{
    // find takes the mutex itself, and std::mutex is not recursive, so this method must not lock
    // before calling it. The fresh record below is not stored until someone puts it.
    if (auto found = find(url))
        return *found;
    HealthRecord fresh;
    fresh.url = url;
    return fresh;
}

bool HealthStore::put(const HealthRecord& record)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Memory is updated first, so after a failed write the new record is still what find returns.
    // No hour is counted here; putRequest does that.
    m_impl->records[record.url] = record;
    if (m_impl->write(record))
        return true;
    logStoreError(m_path, "write", m_impl->db.get());
    return false;
}

bool HealthStore::putRequest(const HealthRecord& record, std::int64_t requestTime, bool failed)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->records[record.url] = record;
    std::int64_t hour = hourOf(requestTime);
    sqlite3* db = m_impl->db.get();
    if (!db) {
        m_impl->countInMemory(record.url, hour, failed);
        // The cutoff comes from the same request time, so the hour just counted is never the one
        // dropped.
        m_impl->prune(oldestKeptHour(requestTime));
        return true;
    }
    // The record and its hour together: a crash keeps both or neither.
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Each step runs only if those before it succeeded, so the first failure leads straight to the
    // rollback.
    ok = ok && m_impl->write(record);
    ok = ok && m_impl->writeHour(record.url, hour, failed);
    ok = ok && m_impl->prune(oldestKeptHour(requestTime));
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok)
        return true;
    // Logged before the rollback, which would replace the connection's error message. The map
    // keeps the new record although the file does not.
    logStoreError(m_path, "write", db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // The hour may be pruned again on the next request.
    m_impl->prunedBefore = 0;
    return false;
}

std::vector<HourCell> HealthStore::hourlyStrip(const std::string& url, std::int64_t now) const
{
    std::vector<HourCell> strip = emptyStrip(now);
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (!m_impl->db) {
        auto it = m_impl->hours.find(url);
        if (it != m_impl->hours.end())
            for (const HourCell& c : it->second)
                addToStrip(strip, c.hourStart, c.attempts, c.failures);
        return strip;
    }
    // This statement is shared by all callers; the lock held above covers it from binding to
    // reset.
    sqlite3_stmt* s = m_impl->stripOfOne.get();
    sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, strip.front().hourStart);
    sqlite3_bind_int64(s, 3, strip.back().hourStart);
    while (sqlite3_step(s) == SQLITE_ROW)
        addToStrip(strip, sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2));
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return strip;
}

std::unordered_map<std::string, std::vector<HourCell>> HealthStore::hourlyStrips(std::int64_t now) const
{
    std::unordered_map<std::string, std::vector<HourCell>> strips;
    const std::vector<HourCell> empty = emptyStrip(now);
    // Checks the window before touching the map, since memory holds up to seven days of hours. A
    // camera whose requests all lie outside the strip thus gets no entry instead of an empty one.
    auto add = [&](const std::string& url, std::int64_t hourStart, int attempts, int failures) {
        if (hourStart < empty.front().hourStart || hourStart > empty.back().hourStart)
            return;
        auto it = strips.find(url);
        if (it == strips.end())
            it = strips.emplace(url, empty).first;
        addToStrip(it->second, hourStart, attempts, failures);
    };
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (!m_impl->db) {
        for (const auto& [url, cells] : m_impl->hours)
            for (const HourCell& c : cells)
                add(url, c.hourStart, c.attempts, c.failures);
        return strips;
    }
    // Prepared per call and finalized on return, before the lock declared above it is released.
    Statement all = m_impl->prepare("SELECT url, hour_start, attempts, failures FROM camera_health_hourly"
                                    " WHERE hour_start >= ?1 AND hour_start <= ?2");
    if (!all)
        return strips;
    sqlite3_bind_int64(all.get(), 1, empty.front().hourStart);
    sqlite3_bind_int64(all.get(), 2, empty.back().hourStart);
    while (sqlite3_step(all.get()) == SQLITE_ROW)
        add(text(all.get(), 0), sqlite3_column_int64(all.get(), 1), sqlite3_column_int(all.get(), 2),
            sqlite3_column_int(all.get(), 3));
    return strips;
}

bool HealthStore::remove(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    bool had = m_impl->records.erase(url) > 0;
    // erase stands left of || so that it runs even when had is already true. The result is true if
    // either a record or hours existed in memory.
    had = m_impl->hours.erase(url) > 0 || had;
    sqlite3* db = m_impl->db.get();
    if (!db)
        return had;
    // Both deletes share one transaction, so the record and its hours leave the file together.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* s : { m_impl->remove.get(), m_impl->removeHours.get() }) {
        sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logStoreError(m_path, "remove", db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return had;
}

std::int64_t HealthStore::nextDue(const std::string& url) const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto it = m_impl->records.find(url);
    return it == m_impl->records.end() ? 0 : it->second.nextDue;
}

std::vector<HealthRecord> HealthStore::all() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // A snapshot in no particular order, since the map is unordered.
    std::vector<HealthRecord> out;
    out.reserve(m_impl->records.size());
    for (const auto& [url, record] : m_impl->records)
        out.push_back(record);
    return out;
}

std::size_t HealthStore::removeAllExcept(const std::unordered_set<std::string>& keep)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // URLs are collected first because erasing inside the range loop would invalidate its
    // iterator. An empty keep set selects every record.
    std::vector<std::string> gone;
    for (const auto& [url, record] : m_impl->records)
        if (!keep.count(url))
            gone.push_back(url);
    if (gone.empty())
        return 0;
    sqlite3* db = m_impl->db.get();
    // One transaction: the file loses all of them or none.
    if (db)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& url : gone) {
        m_impl->records.erase(url);
        m_impl->hours.erase(url);
        if (db) {
            for (sqlite3_stmt* s : { m_impl->remove.get(), m_impl->removeHours.get() }) {
                sqlite3_reset(s);
                sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
        }
    }
    if (db && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logStoreError(m_path, "remove", db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return gone.size();
}

// An environment variable that is set but empty counts as unset. "/data/settings.db" gives
// "/data/camera-health.db", and a bare "settings.db" gives "./camera-health.db".
std::string defaultHealthDatabasePath(const std::string& settingsDatabasePath)
{
    const char* explicitPath = std::getenv("VISTARO_HEALTH_DB");
    if (explicitPath && *explicitPath)
        return explicitPath;
    std::size_t slash = settingsDatabasePath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : settingsDatabasePath.substr(0, slash);
    if (folder.empty())
        folder = "/";
    return folder + "/camera-health.db";
}

namespace {
// Guards the pointer below, not the store's contents, which have their own mutex.
std::mutex gStoreMutex;
std::unique_ptr<HealthStore> gStore;
} // namespace

// The lock ends on return but the reference lives on, so replacing the store leaves earlier
// references dangling. That is why openCameraHealth must not run beside download threads.
HealthStore& cameraHealth()
{
    std::lock_guard<std::mutex> lock(gStoreMutex);
    if (!gStore)
        gStore = std::make_unique<HealthStore>("");
    return *gStore;
}

void openCameraHealth(const std::string& path)
{
    // Built before locking, so opening and loading the file does not hold up callers of
    // cameraHealth.
    auto store = std::make_unique<HealthStore>(path);
    std::lock_guard<std::mutex> lock(gStoreMutex);
    gStore = std::move(store);
}
