#include "display/CameraHealth.h"

#include "core/ServiceEvents.h"
#include "core/Sha256.h"
#include "display/HealthSettings.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "imaging/PictureSignature.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

std::atomic<int> giMinCameraInterval { kDefaultMinCameraIntervalSeconds };
std::atomic<int> giFrozenAfterSeconds { kDefaultFrozenAfterSeconds };

void resetHealthSettings()
{
    giMinCameraInterval = kDefaultMinCameraIntervalSeconds;
    giFrozenAfterSeconds = kDefaultFrozenAfterSeconds;
}

HealthOutcome applyDownload(HealthRecord& r, const DownloadReport& d, const PacingPolicy& pacing,
                            std::int64_t frozenAfterSeconds)
{
    std::int64_t end = std::max(d.end, d.start);
    if (d.start > 0)
        r.lastAttempt = d.start;
    r.lastResult = d.notModified ? 304 : d.result;
    r.lastMessage = d.message;

    HealthOutcome outcome;
    if (d.result != 0) {
        outcome = HealthOutcome::Failed;
        ++r.consecutiveFailures;
    } else {
        // A stream picture's likeness matches within a tolerance: the same
        // still scene never decodes to quite the same pixels twice.
        bool sameBytes = !d.notModified && !d.contentHash.empty() && picturesAlike(d.contentHash, r.contentHash);
        outcome = d.notModified || sameBytes ? HealthOutcome::Unchanged : HealthOutcome::NewPicture;
        if (outcome == HealthOutcome::Unchanged) {
            // Only time between answers in a row counts: a camera that was
            // down meanwhile was not seen to stay the same.
            if (r.consecutiveFailures == 0 && r.lastSuccess > 0 && end > r.lastSuccess)
                r.unchangedSeconds += end - r.lastSuccess;
            if (r.frozenSince == 0 && frozenAfterSeconds >= 0 && r.unchangedSeconds >= frozenAfterSeconds)
                r.frozenSince = end;
            if (sameBytes) {
                // The next conditional request carries what the server sent last.
                if (!d.lastModified.empty())
                    r.lastModified = d.lastModified;
                if (!d.etag.empty())
                    r.etag = d.etag;
            }
            if (d.notModified && !d.etag.empty())
                r.etag = d.etag;
            // A stream's picture is grabbed live: alike or not, it shows the
            // scene as it is now.
            if (sameBytes && isPictureSignature(d.contentHash))
                r.pictureTime = end;
        } else {
            r.contentHash = d.contentHash;
            r.hashChanged = end;
            r.unchangedSeconds = 0;
            r.frozenSince = 0;
            r.lastModified = d.lastModified;
            r.etag = d.etag;
            r.pictureTime = pictureTimeFrom(d.lastModified, end);
            r.pictureFile = d.file;
        }
        r.lastSuccess = end;
        r.consecutiveFailures = 0;
    }
    r.nextDue = pacing.dueAfter(outcome, d.start, end, r.consecutiveFailures);
    return outcome;
}

bool parseHttpDate(const char* text, std::int64_t* seconds)
{
    if (!text)
        return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    static const char* const forms[] = {
        "%a, %d %b %Y %H:%M:%S", // Sun, 06 Nov 1994 08:49:37 GMT
        "%A, %d-%b-%y %H:%M:%S", // Sunday, 06-Nov-94 08:49:37 GMT
        "%a %b %d %H:%M:%S %Y", // Sun Nov  6 08:49:37 1994
    };
    for (const char* form : forms) {
        std::tm tm {};
        // Text after the match, such as " GMT", is not looked at.
        const char* end = strptime(text, form, &tm);
        if (!end)
            continue;
        // timegm reads the fields as UTC; mktime would shift them by the local time zone.
        time_t t = timegm(&tm);
        if (t == static_cast<time_t>(-1))
            continue;
        *seconds = static_cast<std::int64_t>(t);
        return true;
    }
    return false;
}

std::int64_t pictureTimeFrom(const std::string& lastModified, std::int64_t downloadTime)
{
    std::int64_t taken = 0;
    // A server clock that runs ahead cannot date a picture after its download: 5000 with a
    // download at 4000 gives 4000. A missing or unreadable date falls back to the download time.
    if (!lastModified.empty() && parseHttpDate(lastModified.c_str(), &taken) && taken > 0)
        return std::min(taken, downloadTime);
    return downloadTime;
}

PacingPolicy currentPacing()
{
    // Built anew on each call, so a changed giMinCameraInterval counts from the next request on.
    PacingSettings settings;
    settings.minIntervalSeconds = giMinCameraInterval;
    return PacingPolicy(settings);
}

HealthRecord beginCameraRequest(const std::string& url, const std::string& name, std::int64_t now)
{
    HealthStore& store = cameraHealth();
    HealthRecord record = store.get(url);
    record.name = name;
    record.lastAttempt = now;
    // Until the outcome is known the camera waits at least the minimum
    // interval; a longer back-off already set stays.
    record.nextDue = std::max(record.nextDue, currentPacing().dueAtStart(now));
    store.put(record);
    return record;
}

namespace {
std::mutex gFetchCountsMutex;
std::unordered_map<std::string, FetchCounts> gFetchCounts;
} // namespace

std::unordered_map<std::string, FetchCounts> fetchCounts()
{
    // Returns a copy, so the caller can walk it without holding the lock.
    std::lock_guard<std::mutex> lock(gFetchCountsMutex);
    return gFetchCounts;
}

HealthOutcome endCameraRequest(const std::string& url, const DownloadReport& report)
{
    HealthStore& store = cameraHealth();
    HealthRecord record = store.get(url);
    // Taken before applyDownload() changes the record in place; afterwards the old state is gone.
    std::string before = healthStatusText(record);
    HealthOutcome outcome = applyDownload(record, report, currentPacing(), giFrozenAfterSeconds);
    store.putRequest(record, report.start > 0 ? report.start : report.end, outcome == HealthOutcome::Failed);
    {
        std::lock_guard<std::mutex> lock(gFetchCountsMutex);
        FetchCounts& counts = gFetchCounts[url];
        if (outcome == HealthOutcome::NewPicture)
            ++counts.newPictures;
        else if (outcome == HealthOutcome::Unchanged)
            ++counts.unchanged;
        else
            ++counts.failed;
    }
    std::string after = healthStatusText(record);
    if (after != before) {
        // The web service turns the URL into the camera's id before it
        // sends the event anywhere.
        nlohmann::json data = { { "url", url }, { "state", after } };
        // With the default error handler dump() throws on bytes that are not valid UTF-8; this one
        // replaces them.
        publishServiceEvent("health", data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return outcome;
}

std::string contentHashOf(const void* data, std::size_t size)
{
    return Sha256::hexOf(data, size);
}

std::string contentHashOfFile(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return "";
    Sha256 hash;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
        hash.update(buffer, n);
    if (std::ferror(f.get()))
        return "";
    return hash.hexDigest();
}
