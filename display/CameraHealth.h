// How one request changes a camera's health record: the outcome (new
// picture, unchanged, failed), the next due time, the picture's time and the
// frozen mark. The pure rule is applyDownload(); the begin/end pair applies
// it to the process-wide store with the current settings.
#pragma once

#include "display/HealthRecord.h"
#include "display/Pacing.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// The default of the frozen threshold, seconds.
constexpr int kDefaultFrozenAfterSeconds = 2 * 60 * 60;

// What one download of a camera gave.
struct DownloadReport {
    int result = 0; // the download's result code: 0 picture kept, other values failures
    std::string message; // the download's message
    bool notModified = false; // the server answered 304: the earlier picture stays
    std::string lastModified; // as sent, or ""
    std::string etag; // as sent, or ""
    std::string contentHash; // of the bytes received (result 0 and not 304)
    std::string file; // the download file
    std::int64_t start = 0; // wall-clock seconds
    std::int64_t end = 0;
};

// Changes the record for the download and returns its outcome. A 200 whose
// bytes hash like the kept picture's counts as unchanged. Unchanged time
// accumulates only across answers in a row; frozenAfterSeconds of it marks
// the camera frozen, and a new picture clears the mark.
HealthOutcome applyDownload(HealthRecord& record, const DownloadReport& report, const PacingPolicy& pacing,
                            std::int64_t frozenAfterSeconds);

// Reads an HTTP date (RFC 1123, RFC 850 or asctime form) as seconds of UTC.
bool parseHttpDate(const char* text, std::int64_t* seconds);

// The time a picture was taken: its Last-Modified when readable, but never
// later than its download (a camera clock ahead of ours).
std::int64_t pictureTimeFrom(const std::string& lastModified, std::int64_t downloadTime);

// The pacing policy of the current settings.
PacingPolicy currentPacing();

// A camera handed to a download at `now`: notes the attempt, keeps the camera
// from being due again before the minimum interval, and returns its record
// (the conditional headers come from it).
HealthRecord beginCameraRequest(const std::string& url, const std::string& name, std::int64_t now);

// Applies the finished download to the process-wide store.
HealthOutcome endCameraRequest(const std::string& url, const DownloadReport& report);

// SHA-256 of the bytes, in hex; of a whole file: "" when it cannot be read.
std::string contentHashOf(const void* data, std::size_t size);
std::string contentHashOfFile(const std::string& path);

// Requests of each camera image URL in this run, by how they ended, for
// the metrics of the box's web service. Any thread.
struct FetchCounts {
    std::uint64_t newPictures = 0, unchanged = 0, failed = 0;
};
std::unordered_map<std::string, FetchCounts> fetchCounts();
