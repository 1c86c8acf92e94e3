// URLs as they may be printed (also through net/UrlMask.h): a user-info part ("user:password@") is
// shown as "user:***@", so a camera's password never reaches the log, the
// console, a caption or an error message. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>

// The URL with its password (and any user-info after the user name)
// replaced by "***". A URL without user-info comes back unchanged; null
// gives "".
std::string maskUserInfo(const char* url);

// The "@" ending a user-info that holds a raw "/", "?" or "#"
// ("rtsp://admin:Adm#n2024@cam/"), which a URL parser would read as the
// end of the host; null when the URL has no such thing.
const char* rawUserInfoEnd(const char* url);

// The same into a caller's buffer of size bytes (cut to fit, always
// NUL-terminated); returns out.
char* maskUserInfo(const char* url, char* out, std::size_t size);

// Every "scheme://user:password@" in a text (a log line) shown as
// "scheme://user:***@".
std::string maskUserInfoInText(const std::string& text);
