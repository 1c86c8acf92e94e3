// The hourly request counts of the health store: the 24-hour strip, the
// seven days kept, and the same in memory and in the file.
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace {

constexpr std::int64_t kHour = 3600;
// 2027-01-15 10:20:34 UTC: 1234 s into its hour.
constexpr std::int64_t kNow = 1'800'000'000 + 1234;
constexpr std::int64_t kThisHour = kNow - (kNow % kHour);

void request(HealthStore& store, const std::string& url, std::int64_t at, bool failed)
{
    HealthRecord r = store.get(url);
    r.lastAttempt = at;
    r.consecutiveFailures = failed ? r.consecutiveFailures + 1 : 0;
    ASSERT_TRUE(store.putRequest(r, at, failed));
}

long rowsOf(const std::string& path, const std::string& url)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM camera_health_hourly WHERE url = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
    long n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

class HealthHours : public ::testing::TestWithParam<bool> {
protected:
    bool onFile() const { return GetParam(); }
    std::string path() const { return onFile() ? dir.file("camera-health.db") : ""; }
    TempDir dir { "vistaro-hours" };
};

TEST_P(HealthHours, requests_fall_into_their_hour_of_the_last_24_oldest_first)
{
    const std::string a = "http://127.0.0.1/a.jpg", b = "http://127.0.0.1/b.jpg";
    HealthStore store(path());
    ASSERT_EQ(store.isPersistent(), onFile());
    struct Request {
        std::int64_t at;
        bool failed;
    } requests[] = {
        { kNow, false },
        { kThisHour, true }, // the first second of the hour
        { kThisHour - 1, true }, // the last second of the hour before
        { kThisHour - 23 * kHour, false }, // the oldest hour of the strip
        { kThisHour - 23 * kHour + 3599, true },
        { kThisHour - 24 * kHour + 3599, false }, // one hour too old
        { kNow + kHour, false }, // ahead of now: not in this strip
    };
    for (const Request& r : requests)
        request(store, a, r.at, r.failed);
    request(store, b, kNow, true);

    std::vector<HourCell> strip = store.hourlyStrip(a, kNow);
    ASSERT_EQ(strip.size(), 24u);
    for (std::size_t i = 0; i < strip.size(); ++i)
        EXPECT_EQ(strip[i].hourStart, kThisHour - static_cast<std::int64_t>(23 - i) * kHour) << i;
    struct Cell {
        std::size_t index;
        int attempts, failures;
    } expected[] = { { 23, 2, 1 }, { 22, 1, 1 }, { 0, 2, 1 } };
    int counted = 0;
    for (const HourCell& c : strip)
        counted += c.attempts;
    EXPECT_EQ(counted, 5);
    for (const Cell& e : expected) {
        EXPECT_EQ(strip[e.index].attempts, e.attempts) << "cell " << e.index;
        EXPECT_EQ(strip[e.index].failures, e.failures) << "cell " << e.index;
    }
    // Not tried: a camera without requests, and the hours between.
    EXPECT_EQ(strip[5].attempts, 0);
    for (const HourCell& c : store.hourlyStrip("http://127.0.0.1/none.jpg", kNow))
        EXPECT_EQ(c.attempts, 0);

    // All strips in one read give the same cells.
    auto all = store.hourlyStrips(kNow);
    ASSERT_EQ(all.count(a), 1u);
    ASSERT_EQ(all.count(b), 1u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(all[a][i].attempts, strip[i].attempts);
        EXPECT_EQ(all[a][i].failures, strip[i].failures);
    }
    EXPECT_EQ(all[b][23].failures, 1);
    EXPECT_EQ(store.find(a)->lastAttempt, kNow + kHour) << "the record is stored with its hour";
}

TEST_P(HealthHours, hours_go_after_seven_days_and_with_their_camera)
{
    const std::string old = "http://127.0.0.1/old.jpg", fresh = "http://127.0.0.1/fresh.jpg";
    {
        HealthStore store(path());
        request(store, old, kNow, true);
        request(store, fresh, kNow + 6 * 24 * kHour, false); // six days on: both kept
        if (onFile()) {
            EXPECT_EQ(rowsOf(path(), old), 1);
        }
        request(store, fresh, kNow + 7 * 24 * kHour, false); // seven days on: the first hour is gone
        if (onFile()) {
            EXPECT_EQ(rowsOf(path(), old), 0);
            EXPECT_EQ(rowsOf(path(), fresh), 2);
        }
        EXPECT_EQ(store.hourlyStrip(old, kNow)[23].attempts, 0) << "pruned in memory too";
        EXPECT_EQ(store.hourlyStrip(fresh, kNow + 7 * 24 * kHour)[23].attempts, 1);
        if (!onFile())
            return;
    }
    // The hours survive a restart.
    HealthStore store(path());
    EXPECT_EQ(store.hourlyStrip(fresh, kNow + 7 * 24 * kHour)[23].attempts, 1);
    EXPECT_TRUE(store.remove(fresh));
    EXPECT_FALSE(store.find(fresh));
    EXPECT_EQ(rowsOf(path(), fresh), 0);
    request(store, old, kNow + 7 * 24 * kHour, false);
    EXPECT_EQ(store.removeAllExcept({}), 1u);
    EXPECT_EQ(rowsOf(path(), old), 0);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, HealthHours, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "file" : "memory"; });

// A download's end counts in its hour through the process-wide store.
TEST(HealthHoursRequest, a_finished_download_counts_in_the_hour_it_started)
{
    TempDir dir { "vistaro-hours" };
    openCameraHealth(dir.file("h.db"));
    DownloadReport failed;
    failed.result = 30;
    failed.message = "Could not connect";
    failed.start = kNow;
    failed.end = kNow + 2;
    endCameraRequest("http://127.0.0.1/x.jpg", failed);
    DownloadReport ok;
    ok.start = kNow + 60;
    ok.end = kNow + 61;
    ok.contentHash = "ab";
    endCameraRequest("http://127.0.0.1/x.jpg", ok);
    HourCell cell = cameraHealth().hourlyStrip("http://127.0.0.1/x.jpg", kNow).back();
    EXPECT_EQ(cell.attempts, 2);
    EXPECT_EQ(cell.failures, 1);
    openCameraHealth("");
}

} // namespace
