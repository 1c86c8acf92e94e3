/*
 * Checks how the health of a camera is worked out, kept and put into words. PacingPolicy turns
 * outcomes into due times, applyDownload folds one download report after another into a
 * HealthRecord, HealthStore keeps the records, and the text functions read them back for captions
 * and the status screen. Times are mostly small fixed numbers passed in as arguments, so results
 * do not depend on the clock. Within a test the record carries over from call to call, so the
 * order of the calls matters. The caption and status tests use the process-wide store and reopen
 * it at both ends.
 */
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "display/Pacing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// With a jitter source that returns 0.0 the due times are exact and can be compared for equality.
PacingPolicy noJitter(int minInterval = 10)
{
    PacingSettings s;
    s.minIntervalSeconds = minInterval;
    return PacingPolicy(s, [] { return 0.0; });
}

TEST(Pacing, backoff_doubles_from_30_seconds_up_to_30_minutes)
{
    PacingPolicy p = noJitter();
    // The index is the number of failures in a row. From one failure on the wait is 30 * 2^(n-1):
    // six give 960, and seven would give 1920 but are capped at 1800.
    const int expected[] = { 0, 30, 60, 120, 240, 480, 960, 1800, 1800, 1800 };
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(p.backoffSeconds(n), expected[n]) << n << " failures";
    EXPECT_EQ(p.backoffSeconds(1000), 1800) << "no overflow for a long outage";
}

TEST(Pacing, due_times_after_success_failure_and_at_start)
{
    PacingPolicy p = noJitter(10);
    EXPECT_EQ(p.dueAtStart(1000), 1010);
    EXPECT_EQ(p.dueAfter(HealthOutcome::NewPicture, 1000, 1003, 0), 1010) << "interval counts from the request";
    EXPECT_EQ(p.dueAfter(HealthOutcome::Unchanged, 1000, 1003, 0), 1010);
    // The later of two times holds: request start plus interval, 1000 + 10, or failure end plus
    // back-off, 1003 + 30 = 1033. Three failures wait 120 s, hence 1123 below.
    EXPECT_EQ(p.dueAfter(HealthOutcome::Failed, 1000, 1003, 1), 1033) << "back-off counts from the failure";
    EXPECT_EQ(p.dueAfter(HealthOutcome::Failed, 1000, 1003, 3), 1123);
    // A minimum interval longer than the back-off still holds.
    EXPECT_EQ(noJitter(100).dueAfter(HealthOutcome::Failed, 1000, 1001, 1), 1100);
    // No minimum (benchmarks): a success is due again at once.
    EXPECT_EQ(noJitter(0).dueAfter(HealthOutcome::NewPicture, 1000, 1002, 0), 1000);
}

TEST(Pacing, jitter_only_lengthens_by_up_to_a_tenth)
{
    PacingPolicy most(PacingSettings {}, [] { return 0.999999; });
    // With start and end at 0 the due time is the wait itself: 30 s plus at most a tenth, 33.
    std::int64_t due = most.dueAfter(HealthOutcome::Failed, 0, 0, 1);
    EXPECT_GE(due, 30);
    EXPECT_LE(due, 33);
    PacingPolicy real; // the seeded generator
    for (int i = 0; i < 200; ++i) {
        // Seven failures reach the 1800 s cap. Jitter is added after the cap, so the wait may go
        // up to 1980.
        std::int64_t d = real.dueAfter(HealthOutcome::Failed, 0, 0, 7);
        EXPECT_GE(d, 1800);
        EXPECT_LE(d, 1980);
    }
}

TEST(Pacing, a_due_time_far_ahead_is_brought_back_when_the_clock_was_put_back)
{
    PacingPolicy p = noJitter();
    EXPECT_EQ(p.effectiveDue(1000, 5000), 1000);
    // No wait is longer than 1800 s plus a tenth, so a due time further ahead than 1980 s is cut
    // to that. The one above, already past, is left as it is.
    EXPECT_EQ(p.effectiveDue(10'000'000, 5000), 5000 + 1980);
    EXPECT_TRUE(p.isDue(0, 5000)) << "a camera never tried is due";
}

// The end is one second after the start, so an expected value shows which of the two a field was
// taken from.
DownloadReport answer(std::int64_t start, const std::string& hash, const std::string& lastModified = "")
{
    DownloadReport d;
    d.start = start;
    d.end = start + 1;
    d.contentHash = hash;
    d.lastModified = lastModified;
    d.file = "tmp.0001.img";
    d.message = "File downloaded OK";
    return d;
}

// Start and end are the same second, so the back-off can be added straight to the start.
DownloadReport failure(std::int64_t start, const char* message = "Could not connect")
{
    DownloadReport d;
    d.start = start;
    d.end = start;
    d.result = 30;
    d.message = message;
    return d;
}

TEST(ApplyDownload, failures_count_up_back_off_and_a_success_resets)
{
    PacingPolicy p = noJitter();
    HealthRecord r;
    EXPECT_EQ(applyDownload(r, failure(100), p, 7200), HealthOutcome::Failed);
    EXPECT_EQ(r.consecutiveFailures, 1);
    EXPECT_EQ(r.nextDue, 130);
    EXPECT_EQ(r.lastMessage, "Could not connect");
    applyDownload(r, failure(130), p, 7200);
    // The second failure in a row waits 60 s: 130 + 60.
    EXPECT_EQ(r.nextDue, 190);
    EXPECT_EQ(applyDownload(r, answer(190, "aa"), p, 7200), HealthOutcome::NewPicture);
    EXPECT_EQ(r.consecutiveFailures, 0);
    // The next request is due from the start, 190 + 10, while lastSuccess below takes the end,
    // 191.
    EXPECT_EQ(r.nextDue, 200);
    EXPECT_EQ(r.lastSuccess, 191);
    applyDownload(r, failure(200), p, 7200);
    EXPECT_EQ(r.nextDue, 230) << "the back-off starts again from 30 s";
}

TEST(ApplyDownload, same_bytes_and_304_are_unchanged_and_freeze_after_the_threshold_of_answers)
{
    PacingPolicy p = noJitter();
    HealthRecord r;
    applyDownload(r, answer(1000, "aa", "Tue, 22 Dec 2026 09:00:00 GMT"), p, 100);
    std::int64_t changed = r.hashChanged;
    DownloadReport notModified = answer(1050, "");
    // Such an answer brings no bytes and so no hash. The flag alone makes it unchanged, and the
    // stored "aa" has to stay for the comparison at 2000.
    notModified.notModified = true;
    EXPECT_EQ(applyDownload(r, notModified, p, 100), HealthOutcome::Unchanged);
    EXPECT_EQ(r.lastResult, 304);
    // From 1001 to 1051 are 50 s without change, still under the threshold of 100.
    EXPECT_EQ(r.frozenSince, 0);
    // A failure in between: the time the camera did not answer does not count.
    applyDownload(r, failure(1060), p, 100);
    EXPECT_EQ(applyDownload(r, answer(2000, "aa", "Tue, 22 Dec 2026 10:00:00 GMT"), p, 100), HealthOutcome::Unchanged);
    EXPECT_EQ(r.frozenSince, 0) << "only answers in a row count";
    EXPECT_EQ(r.lastModified, "Tue, 22 Dec 2026 10:00:00 GMT") << "the next request carries the newest date";
    applyDownload(r, answer(2060, "aa"), p, 100);
    // The 50 s from before the failure are kept and 2001 to 2061 adds 60, so 110 passes the
    // threshold of 100. The gap around the failure adds nothing, and the mark carries the end of
    // the answer that crossed the line.
    EXPECT_EQ(r.frozenSince, 2061);
    EXPECT_EQ(r.hashChanged, changed);
    EXPECT_EQ(applyDownload(r, answer(2100, "bb"), p, 100), HealthOutcome::NewPicture);
    EXPECT_EQ(r.frozenSince, 0) << "a new picture clears the mark";
    EXPECT_EQ(r.unchangedSeconds, 0);
}

TEST(ApplyDownload, picture_time_from_last_modified_but_never_after_the_download)
{
    PacingPolicy p = noJitter();
    std::int64_t noon = 0;
    ASSERT_TRUE(parseHttpDate("Tue, 22 Dec 2026 12:00:00 GMT", &noon));
    HealthRecord r;
    applyDownload(r, answer(noon + 600, "aa", "Tue, 22 Dec 2026 12:00:00 GMT"), p, 7200);
    EXPECT_EQ(r.pictureTime, noon);
    // A camera whose clock is an hour ahead.
    applyDownload(r, answer(noon + 600, "bb", "Tue, 22 Dec 2026 13:10:00 GMT"), p, 7200);
    // 13:10 is noon + 4200, later than the end of the download at noon + 601, so the end is used
    // instead.
    EXPECT_EQ(r.pictureTime, noon + 601);
    // The date from the answer before must not be used again for this new picture.
    applyDownload(r, answer(noon + 900, "cc"), p, 7200);
    EXPECT_EQ(r.pictureTime, noon + 901) << "no Last-Modified: the download time";
}

TEST(ApplyDownload, http_dates_in_all_three_forms)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", true },
        { "Sunday, 06-Nov-94 08:49:37 GMT", true },
        { "Sun Nov  6 08:49:37 1994", true },
        { "yesterday", false },
        { "", false },
    };
    for (const Case& c : cases) {
        std::int64_t t = 0;
        EXPECT_EQ(parseHttpDate(c.text, &t), c.ok) << c.text;
        if (c.ok) {
            // The three texts name the same instant, so the two-digit year 94 has to be read as
            // 1994 and the day padded with a space as 6.
            EXPECT_EQ(t, 784111777) << c.text;
        }
    }
}

TEST(ApplyDownload, content_hash_is_sha256)
{
    EXPECT_EQ(contentHashOf("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read gives an empty string, not the hash of zero bytes, so it cannot
    // pass for a picture.
    EXPECT_EQ(contentHashOfFile("/nonexistent/file"), "");
}

class HealthStoreFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vistaro-health-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "camera-health.db").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string path;
};

TEST_F(HealthStoreFile, records_survive_reopening_and_pruning_drops_removed_cameras)
{
    {
        // Each block closes its store at the end, so the next one can only find what was written
        // to the file.
        HealthStore store(path);
        ASSERT_TRUE(store.isPersistent());
        HealthRecord a;
        a.url = "http://127.0.0.1/a.jpg";
        a.name = "Harbour Cam";
        a.consecutiveFailures = 3;
        a.nextDue = 12345;
        a.lastMessage = "Could not connect";
        // Quotes and SQL words inside a value must come back unchanged, which holds only if the
        // store does not paste values into its statements.
        a.etag = "\"x'; DROP TABLE camera_health; --\"";
        ASSERT_TRUE(store.put(a));
        HealthRecord b;
        b.url = "http://127.0.0.1/b.jpg";
        b.contentHash = "ff";
        ASSERT_TRUE(store.put(b));
    }
    {
        HealthStore store(path);
        auto a = store.find("http://127.0.0.1/a.jpg");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->name, "Harbour Cam");
        EXPECT_EQ(a->consecutiveFailures, 3);
        EXPECT_EQ(store.nextDue("http://127.0.0.1/a.jpg"), 12345);
        EXPECT_EQ(a->etag, "\"x'; DROP TABLE camera_health; --\"");
        // An unknown camera has due time 0, which isDue treats as due at once.
        EXPECT_EQ(store.nextDue("http://127.0.0.1/none.jpg"), 0);
        // The argument lists the URLs to keep and the result counts the records dropped, here only
        // a.jpg. Opening the store once more below shows that the deletion reached the file.
        EXPECT_EQ(store.removeAllExcept({ "http://127.0.0.1/b.jpg" }), 1u);
    }
    HealthStore store(path);
    EXPECT_FALSE(store.find("http://127.0.0.1/a.jpg"));
    EXPECT_TRUE(store.find("http://127.0.0.1/b.jpg"));
}

TEST_F(HealthStoreFile, a_store_that_cannot_be_opened_keeps_records_in_memory)
{
    // SQLite creates a missing database file but not the folders above it, so this open fails.
    HealthStore store((dir / "missing" / "folder" / "h.db").string());
    EXPECT_FALSE(store.isPersistent());
    HealthRecord r;
    r.url = "u";
    store.put(r);
    EXPECT_TRUE(store.find("u"));
}

TEST(HealthStorePath, beside_the_settings_unless_set)
{
    // The variable belongs to the whole process and wins over the settings folder, so it is
    // cleared before the first check and again at the end.
    unsetenv("VISTARO_HEALTH_DB");
    EXPECT_EQ(defaultHealthDatabasePath("/var/lib/vistaro/settings.db"), "/var/lib/vistaro/camera-health.db");
    setenv("VISTARO_HEALTH_DB", "/tmp/h.db", 1);
    EXPECT_EQ(defaultHealthDatabasePath("/var/lib/vistaro/settings.db"), "/tmp/h.db");
    unsetenv("VISTARO_HEALTH_DB");
}

} // namespace

#include "display/Desktop.h"
#include "display/HealthText.h"

namespace {

TEST(HealthText, ages_and_waits_in_words)
{
    struct Case {
        std::int64_t seconds;
        const char* age;
    } ages[] = {
        { -3600, "just now" }, // a camera clock ahead of ours
        { 0, "just now" },
        { 59, "just now" },
        { 60, "1 min ago" },
        { 12 * 60 + 30, "12 min ago" },
        { 3600, "1 h ago" },
        { 3 * 3600 + 59 * 60, "3 h ago" },
        { 47 * 3600, "47 h ago" },
        { 5 * 86400, "5 d ago" },
    };
    // Ages are rounded down to the whole unit: 12 min 30 s gives 12 min, and 3 h 59 min gives 3 h.
    for (const Case& c : ages)
        EXPECT_EQ(pictureAgeText(c.seconds), c.age) << c.seconds;
    EXPECT_EQ(waitText(-5), "now");
    EXPECT_EQ(waitText(25), "in 25 s");
    EXPECT_EQ(waitText(600), "in 10 min");
    EXPECT_EQ(waitText(3 * 3600), "in 3 h");
}

TEST(HealthText, status_screen_names_the_most_common_failure_with_its_first_camera)
{
    openCameraHealth("");
    std::int64_t now = 1'000'000;
    // The order matters: Harbour Cam and Bay Cam fail with the same message, and the earlier one
    // in this list is named.
    std::vector<CameraRef> cams = { { "Ok Cam", "u0" }, { "Harbour Cam", "u1" }, { "Bay Cam", "u2" }, { "Old Cam", "u3" } };
    HealthRecord ok;
    ok.url = "u0";
    ok.lastSuccess = now - 100;
    cameraHealth().put(ok);
    for (const char* url : { "u1", "u2" }) {
        HealthRecord r;
        r.url = url;
        r.consecutiveFailures = 2;
        r.lastMessage = "Could not connect";
        cameraHealth().put(r);
    }
    HealthRecord old;
    old.url = "u3";
    old.consecutiveFailures = 1;
    old.lastMessage = "Camera Image is too old (5 days old)";
    old.lastSuccess = now - 7200; // answered, but not in the last hour
    cameraHealth().put(old);
    // Only u0 succeeded within the last hour, 100 s ago; u3 did so 7200 s ago and does not count.
    // Two cameras share "Could not connect" against one with the other message.
    EXPECT_EQ(statusScreenText(summarizeHealth(cams, now)),
              "No picture yet: 1 of 4 cameras answered. Most: Could not connect (Harbour Cam)");
    // The summary goes by the list passed in: the store still holds four records, yet no cameras
    // are reported.
    EXPECT_EQ(statusScreenText(summarizeHealth({}, now)), "No cameras yet");
    openCameraHealth("");
}

TEST(HealthText, caption_carries_the_age_and_the_frozen_mark_never_a_future_age)
{
    openCameraHealth("");
    std::int64_t now = 2'000'000;
    EXPECT_EQ(nameCaption("Harbour Cam", "u", now), "Harbour Cam") << "no record yet: the name alone";
    HealthRecord r;
    r.url = "u";
    r.pictureTime = now - 12 * 60;
    cameraHealth().put(r);
    EXPECT_EQ(nameCaption("Harbour Cam", "u", now), "Harbour Cam (12 min ago)");
    r.pictureTime = now + 3600;
    cameraHealth().put(r);
    EXPECT_EQ(nameCaption("Harbour Cam", "u", now), "Harbour Cam (just now)");
    r.pictureTime = now - 3 * 3600;
    r.frozenSince = now - 600;
    cameraHealth().put(r);
    std::string caption = nameCaption("Harbour Cam", "u", now);
    // rfind with position 0 can match only at the start, so this compares the beginning and leaves
    // the time that follows open.
    EXPECT_EQ(caption.rfind("Harbour Cam (3 h ago, frozen since ", 0), 0u) << caption;
    openCameraHealth("");
}

} // namespace
