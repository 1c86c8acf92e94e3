// Reading the JSON bodies of the web service's requests: every body must be
// one object with only the known fields, each of its type and range. Any
// other body gives a message for a 400 reply; nothing here throws.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Parses body into a JSON object: false with a message when it is not JSON,
// not an object, or nested deeper than a request ever needs.
bool parseJsonObject(const std::string& body, nlohmann::json& out, std::string& message);

bool parsePairingCode(const std::string& body, std::string& code, std::string& message);
bool parseRemoteKey(const std::string& body, std::string& key, std::string& message);
// {"url"} or {"url", "id"}: id names the camera whose stored password a
// "***" in the URL stands for.
bool parseTestUrl(const std::string& body, std::string& url, std::string& id, std::string& message);

struct RestrictedHours {
    bool restrict = false;
    std::optional<int> start, end; // HHMM; empty: not set
};

// The MQTT settings: url "" turns MQTT off; a password of "***" keeps the
// stored one.
struct MqttPatch {
    std::optional<std::string> url, id, discovery;
};

struct SettingsPatch {
    std::optional<int> delay, grid, minInterval, frozenAfter, liveCells;
    std::optional<bool> names, urls, advance, daylight, live;
    std::optional<RestrictedHours> hours;
    std::optional<std::string> daylightHours; // "HH:MM-HH:MM", checked
    std::optional<MqttPatch> mqtt;
};

// The longest time setting, in seconds: ten years, as on the command line.
inline constexpr std::int64_t kLongestSettingSeconds = 10LL * 365 * 24 * 3600;

bool parseSettingsPatch(const std::string& body, SettingsPatch& patch, std::string& message);

struct CameraBody {
    std::optional<std::string> name, url, page;
    std::optional<double> longitude;
    std::optional<bool> active; // "list": "active" or "inactive"
};

// A camera's fields; with required, name and url must be present.
bool parseCameraBody(const std::string& body, bool required, CameraBody& camera, std::string& message);

// "If-Match: V" (quotes allowed); empty when absent or not a number.
std::optional<std::uint64_t> parseIfMatch(const char* header);

struct ShowBody {
    std::string camera; // its id
    int seconds = 60;
};

// {"camera": ID, "seconds": N}: N from 5 to 3600, 60 when absent.
bool parseShowBody(const std::string& body, ShowBody& show, std::string& message);

enum class TokenScope;
// The body of POST /api/tokens: empty, {} or {"scope": "metrics" | "control"}.
bool parseTokenScope(const std::string& body, TokenScope& scope, std::string& message);
