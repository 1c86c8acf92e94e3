// Downloads one camera image to a file unless its server reports it as too
// old (Last-Modified, counted in whole calendar days). Safe to call from
// several download threads at once.
#pragma once

// Result codes.
enum {
    SAVE_URL_OK = 0, // "File downloaded OK"
    SAVE_URL_SAVE_FAILED = 10, // content could not be written to the file
    SAVE_URL_TOO_OLD = 20, // "Camera Image is too old (%d days old)"
    SAVE_URL_RETRIEVE_FAILED = 30,
    SAVE_URL_SETUP_FAILED = 40, // the connection could not be set up (bad URL)
    SAVE_URL_NOT_MODIFIED = 50, // "Not modified": 304, the file at path is untouched
    SAVE_URL_PLAYLIST = 60, // an HLS playlist, not a picture: in the details, the file is untouched
};

#include "net/WebAddress.h"

#include <cstddef>
#include <string>

// A playlist longer than this is refused: a live camera's lists a few
// segments, in a few kilobytes.
inline constexpr std::size_t kMaxPlaylistBytes = 1024 * 1024;

// The conditional request a download may carry and what its response said
// besides the picture.
struct SaveURLDetails {
    std::string ifModifiedSince; // sent as If-Modified-Since when not empty
    std::string ifNoneMatch; // sent as If-None-Match when not empty
    int status = 0; // status code of the response; 0 when none was read
    std::string lastModified; // the response's Last-Modified, or ""
    std::string etag; // the response's ETag, or ""
    // Result SAVE_URL_PLAYLIST: the playlist's text and the address it came
    // from (after redirects, user-info included), for the stream grabber.
    std::string playlist;
    WebAddress playlistAddress;
    // A stream picture's likeness (the grabber's), compared in place of the
    // file's bytes: two grabs of a still scene never have the same bytes.
    std::string pictureSignature;
};

// Whether a 2xx reply is an HLS playlist: by its Content-Type, or by the
// "#EXTM3U" line it starts with.
bool isPlaylistReply(const char* contentType, const char* body, std::size_t length);

// Fills message (messageSize bytes, always NUL-terminated, cut to fit) with
// the outcome, logs it, and returns one of the codes above. Only a 0 result
// touches the file at path.
int SaveURLToFile(const char* url, const char* path, int maxAgeDays, char* message, int messageSize);
// The same, with a conditional request and the response's details.
int SaveURLToFile(const char* url, const char* path, int maxAgeDays, char* message, int messageSize,
                  SaveURLDetails* details);

// Day number of a calendar date (day 1-31, month 1-12, full year); one more
// for each following day, across month and year ends.
int JulianFromDMY(int day, int month, int year);

namespace daycount {
// x truncated toward zero. In a namespace: a global int trunc(float) would
// clash with <cmath>'s float trunc(float).
int trunc(float x);
} // namespace daycount
