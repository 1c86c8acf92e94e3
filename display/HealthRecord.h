// What the viewer knows about one camera's answers, kept per image URL so a
// catalogue update that moves or renames the camera keeps it. Times are
// seconds of the wall clock (time_t), 0 meaning never.
#pragma once

#include <cstdint>
#include <string>

// How the last request of a camera ended, as far as pacing and the report
// care.
enum class HealthOutcome {
    NewPicture, // 200 with bytes unlike the last ones
    Unchanged, // 304, or 200 with the same bytes as the last picture
    Failed, // no picture: connection, HTTP, too old, or not saved
};

struct HealthRecord {
    std::string url; // the key
    std::string name; // camera name at the last request (report only)
    std::int64_t lastAttempt = 0; // start of the last request
    std::int64_t lastSuccess = 0; // end of the last request that gave a picture (new or unchanged)
    int lastResult = 0; // the download's result code (0 ok, 304 not modified, 10..40 failures)
    std::string lastMessage; // its message, e.g. "Could not connect"
    int consecutiveFailures = 0; // failed requests since the last success
    std::int64_t nextDue = 0; // not requested again before this
    std::string lastModified; // Last-Modified of the kept picture, as sent
    std::string etag; // ETag of the kept picture, as sent
    std::string contentHash; // SHA-256 (hex) of the kept picture's bytes; a stream camera's: the picture's likeness ("pic1:...")
    std::int64_t hashChanged = 0; // when those bytes last changed
    std::int64_t pictureTime = 0; // when the kept picture was taken: Last-Modified, else download time; never later than its download
    std::string pictureFile; // the download file that holds the kept picture
    std::int64_t unchangedSeconds = 0; // time the camera answered with the same picture
    std::int64_t frozenSince = 0; // since when the picture counts as frozen; 0 when it does not
};
