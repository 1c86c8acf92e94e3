// The health records of every camera, keyed by image URL, in memory and in an
// SQLite file of their own beside the settings. Each change is written as one
// transaction (write-ahead log), so a crash or power cut keeps either the old
// record or the new one. A file that cannot be opened is logged once; the
// records then live in memory only.
//
// Threads: every method may be called from any thread (download threads,
// the scheduler, the report); one lock guards the map and the connection.
#pragma once

#include "display/HealthRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One hour of a camera's requests: the hour's start (a multiple of 3600
// seconds of UTC), how many were made and how many of them failed.
struct HourCell {
    std::int64_t hourStart;
    int attempts;
    int failures;
};

class HealthStore {
public:
    // path "" keeps the records in memory only.
    explicit HealthStore(const std::string& path);
    ~HealthStore();
    HealthStore(const HealthStore&) = delete;
    HealthStore& operator=(const HealthStore&) = delete;

    bool isPersistent() const;
    const std::string& path() const { return m_path; }

    std::optional<HealthRecord> find(const std::string& url) const;
    // The record, or a new empty one for the URL.
    HealthRecord get(const std::string& url) const;
    // Stores the record (memory, then file). False when the file write failed.
    bool put(const HealthRecord& record);
    // The record's next due time, 0 when there is no record (cheap: no copy).
    std::int64_t nextDue(const std::string& url) const;
    std::vector<HealthRecord> all() const;
    // Drops every record whose URL is not in keep, with its hours; returns
    // how many.
    std::size_t removeAllExcept(const std::unordered_set<std::string>& keep);
    // Drops the record of one URL and its hours; false when there was none.
    bool remove(const std::string& url);

    // Hours are kept this long after they began.
    static constexpr std::int64_t kHoursKeptSeconds = 7 * 24 * 3600;
    static constexpr int kStripHours = 24;
    // Stores the record of a finished request and counts the request in the
    // hour of requestTime, in one transaction; hours past kHoursKeptSeconds
    // before it are dropped. False when the file write failed.
    bool putRequest(const HealthRecord& record, std::int64_t requestTime, bool failed);
    // The kStripHours hours up to the one holding now, oldest first; hours
    // without requests have 0 attempts.
    std::vector<HourCell> hourlyStrip(const std::string& url, std::int64_t now) const;
    // The same for every camera with requests in those hours, in one read.
    std::unordered_map<std::string, std::vector<HourCell>> hourlyStrips(std::int64_t now) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
};

// The file beside the settings database: VISTARO_HEALTH_DB when set, else
// "camera-health.db" in the settings database's folder.
std::string defaultHealthDatabasePath(const std::string& settingsDatabasePath);

// The process-wide store: in memory until openCameraHealth() gives it a file.
HealthStore& cameraHealth();
// Replaces the process-wide store by one on path (start-up, tests). Not while
// download threads run.
void openCameraHealth(const std::string& path);
