// The pieces every route's reply is made of: JSON text, error and picture
// replies, the session cookie.
#pragma once

#include "web/WebService.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// JSON text; text from outside (camera names) that is not UTF-8 is replaced,
// not thrown.
std::string dump(const nlohmann::json& j);
WebReply jsonReply(int status, const nlohmann::json& j);
// A time in seconds, or null when it never happened (0).
nlohmann::json timeOrNull(std::int64_t t);
WebReply jpegReply(std::vector<unsigned char> jpeg);
// The Set-Cookie value that keeps a session 30 days from now.
std::string sessionCookie(const std::string& secret);
bool readWholeFile(const std::string& path, std::string& out);
