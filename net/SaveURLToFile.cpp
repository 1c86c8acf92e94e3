#include "net/SaveURLToFile.h"

#include "core/Log.h"
#include "net/HTTPConnection.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string.h>

namespace {

const char* const kMonths[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

void putMessage(char* message, int messageSize, const char* text)
{
    if (message && messageSize > 0)
        std::snprintf(message, static_cast<std::size_t>(messageSize), "%s", text);
}

constexpr int kLatestYear = 9999;

// The leading number of text (atoi's reading), held within [low, high]
// however many digits it has.
int clampedNumber(const char* text, int low, int high)
{
    long long n = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(n, low, high));
}

// Reads "Sun, 06 Nov 1994 08:49:37 GMT" and "Sunday, 06-Nov-94 08:49:37 GMT"
// alike; the time and zone are ignored. False when a date part is missing.
bool parseLastModified(const char* value, int* day, int* month, int* year)
{
    CString copy = copyString(value);
    if (!copy)
        return false;
    char* state = nullptr;
    const char* weekday = strtok_r(copy.get(), " ", &state);
    const char* dayText = weekday ? strtok_r(nullptr, "- ", &state) : nullptr;
    const char* monthText = dayText ? strtok_r(nullptr, "- ", &state) : nullptr;
    const char* yearText = monthText ? strtok_r(nullptr, " ", &state) : nullptr;
    if (!yearText)
        return false;
    *day = clampedNumber(dayText, 1, 31);
    *month = 1; // an unknown month name counts as January
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(monthText, kMonths[i], 3) == 0) {
            *month = i + 1;
            break;
        }
    }
    // A year outside 0 to 9999 is taken as its nearer end: far-future dates
    // stay in the future (fresh), and no day number can overflow.
    *year = clampedNumber(yearText, 0, kLatestYear);
    if (*year < 1900)
        *year += *year < 75 ? 2000 : 1900;
    return true;
}

// Fills details (when given) from the response; returns its status code.
int noteDetails(const HTTPConnection& connection, SaveURLDetails* details)
{
    int status = connection.getStatusCode();
    if (details) {
        details->status = status < 0 ? 0 : status;
        const char* lastModified = connection.getHeaderValue("last-modified");
        const char* etag = connection.getHeaderValue("etag");
        details->lastModified = lastModified ? lastModified : "";
        details->etag = etag ? etag : "";
    }
    return status;
}

bool startsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

} // namespace

bool isPlaylistReply(const char* contentType, const char* body, std::size_t length)
{
    if (contentType) {
        while (*contentType == ' ' || *contentType == '\t')
            ++contentType;
        static const char* const kTypes[] = { "application/vnd.apple.mpegurl", "application/x-mpegurl",
                                              "audio/mpegurl", "audio/x-mpegurl" };
        for (const char* type : kTypes) {
            std::size_t n = std::strlen(type);
            if (startsWithNoCase(contentType, type) && (contentType[n] == '\0' || contentType[n] == ';' || contentType[n] == ' '))
                return true;
        }
    }
    if (!body)
        return false;
    // A byte-order mark and blank lines may come first.
    std::size_t i = 0;
    if (length >= 3 && std::memcmp(body, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    while (i < length && (body[i] == '\r' || body[i] == '\n' || body[i] == ' ' || body[i] == '\t'))
        ++i;
    return length - i >= 7 && std::memcmp(body + i, "#EXTM3U", 7) == 0;
}

namespace daycount {
int trunc(float x)
{
    // The conversion truncates toward zero; out of range (or NaN) it would
    // be undefined, so such values end at the int's limits.
    if (!(x > static_cast<float>(INT_MIN)))
        return x < 0 ? INT_MIN : 0;
    if (x >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(x);
}
} // namespace daycount

int JulianFromDMY(int day, int month, int year)
{
    using daycount::trunc;
    // Not in a float: a float cannot hold every eight-digit key exactly.
    long long key = year * 10000LL + month * 100LL + day;
    float b = -63.5f;
    float y = static_cast<float>(year) + 4712.0f;
    float m = static_cast<float>(month) + 1.0f;
    if (m <= 3.0f) {
        y -= 1.0f;
        m += 12.0f;
    }
    if (key >= 15821015) {
        float a = static_cast<float>(trunc((y + 88.0f) / 100.0f));
        b = b + 38.0f - a + static_cast<float>(trunc(a / 4.0f));
    }
    // Summed as floats: exact for every real date, and no int overflow for
    // absurd ones.
    float result = static_cast<float>(trunc(y * 365.25f)) + static_cast<float>(trunc(m * 30.6001f)) + static_cast<float>(day) + b;
    return trunc(result);
}

int SaveURLToFile(const char* url, const char* path, int maxAgeDays, char* message, int messageSize)
{
    return SaveURLToFile(url, path, maxAgeDays, message, messageSize, nullptr);
}

int SaveURLToFile(const char* url, const char* path, int maxAgeDays, char* message, int messageSize,
                  SaveURLDetails* details)
{
    char text[160];
    const char* outcome = "File downloaded OK";
    int result = SAVE_URL_OK;

    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection connection(url, nullptr, 0, 1.0f, &err);
    // A camera that moved from https back to plain http is still shown.
    connection.setAllowHttpsToHttp(true);
    if (details && !details->ifModifiedSince.empty())
        connection.addRequestHeader("If-Modified-Since", details->ifModifiedSince);
    if (details && !details->ifNoneMatch.empty())
        connection.addRequestHeader("If-None-Match", details->ifNoneMatch);
    int status = 0;
    if (err != HTTP_ERROR_NONE) {
        result = SAVE_URL_SETUP_FAILED;
        outcome = HTTPConnection::getErrorMessage(err);
    } else if (connection.retrieve(&err) != 0) {
        result = SAVE_URL_RETRIEVE_FAILED;
        outcome = HTTPConnection::getErrorMessage(err);
    } else if (noteDetails(connection, details) == 304) {
        // The picture kept from the last download is still the camera's.
        result = SAVE_URL_NOT_MODIFIED;
        outcome = "Not modified";
    } else if ((status = connection.getStatusCode()) < 200 || status > 299) {
        // An error or login page is no picture: the camera's previous
        // picture stays, and the message names the status.
        result = SAVE_URL_RETRIEVE_FAILED;
        std::snprintf(text, sizeof text, "%s", connection.getStatusText().c_str());
        outcome = text;
    } else if (isPlaylistReply(connection.getHeaderValue("content-type"), connection.getContent(),
                               static_cast<std::size_t>(connection.getContentLength()))) {
        // Never saved as a picture: the stream grabber takes it from here.
        if (static_cast<std::size_t>(connection.getContentLength()) > kMaxPlaylistBytes) {
            result = SAVE_URL_RETRIEVE_FAILED;
            std::snprintf(text, sizeof text, "playlist too large (%d bytes, at most %zu)", connection.getContentLength(),
                          kMaxPlaylistBytes);
            outcome = text;
        } else {
            result = SAVE_URL_PLAYLIST;
            outcome = "HLS playlist";
            if (details) {
                details->playlist.assign(connection.getContent(), static_cast<std::size_t>(connection.getContentLength()));
                details->playlistAddress = connection.getFinalAddress();
            }
        }
    } else {
        int age = 0;
        int day = 0, month = 0, year = 0;
        const char* lastModified = connection.getHeaderValue("last-modified");
        // A date we cannot read counts as fresh, like a missing one.
        if (lastModified && parseLastModified(lastModified, &day, &month, &year)) {
            std::time_t now = std::time(nullptr);
            std::tm local {};
            if (localtime_r(&now, &local)) {
                long long days = static_cast<long long>(JulianFromDMY(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900)) - JulianFromDMY(day, month, year);
                age = static_cast<int>(std::clamp<long long>(days, INT_MIN, INT_MAX));
            }
        }
        if (age > maxAgeDays) {
            result = SAVE_URL_TOO_OLD;
            std::snprintf(text, sizeof text, "Camera Image is too old (%d days old)", age);
            outcome = text;
        } else if (connection.saveContentInFile(path, &err) != 0) {
            result = SAVE_URL_SAVE_FAILED;
            outcome = HTTPConnection::getErrorMessage(err);
        }
    }
    putMessage(message, messageSize, outcome);
    Log::write(message && messageSize > 0 ? message : outcome);
    return result;
}
