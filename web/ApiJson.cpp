#include "web/ApiJson.h"

#include "app/Daylight.h"
#include "core/JsonDepth.h"
#include "core/MqttSettings.h"
#include "display/LiveSettings.h"
#include "web/SessionStore.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

constexpr int kDeepestNesting = 8;

// Deeper than any request needs: refused before the parser sees it.
bool nestedTooDeep(const std::string& body)
{
    return jsonNestsDeeperThan(body, kDeepestNesting);
}

// Looks at the top level of object only, so a nested object needs its own call, as
// parseSettingsPatch makes for "hours". Names must match exactly, including case; a misspelt field
// gives an error instead of being silently ignored.
bool onlyKnownFields(const nlohmann::json& object, const std::set<std::string>& known, std::string& message)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key())) {
            message = "Unknown field: " + it.key();
            return false;
        }
    return true;
}

// An absent field is a success that leaves out untouched; whether the field is required is decided
// by the caller. An explicit null is present and not a string, so it is an error.
bool readString(const nlohmann::json& object, const char* field, std::optional<std::string>& out,
                std::string& message)
{
    auto it = object.find(field);
    if (it == object.end())
        return true;
    if (!it->is_string()) {
        message = std::string(field) + " must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool readBool(const nlohmann::json& object, const char* field, std::optional<bool>& out, std::string& message)
{
    auto it = object.find(field);
    if (it == object.end())
        return true;
    if (!it->is_boolean()) {
        message = std::string(field) + " must be true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool readInt(const nlohmann::json& object, const char* field, std::int64_t low, std::int64_t high,
             std::optional<int>& out, std::string& message)
{
    auto it = object.find(field);
    if (it == object.end())
        return true;
    // True for signed and unsigned integers alike; only numbers written with a fraction or
    // exponent go on to the floating-point test.
    bool whole = it->is_number_integer();
    if (!whole && it->is_number_float()) {
        double d = it->get<double>();
        // 5.0 passes as 5, while 5.5 does not. The 1e15 bound keeps the later cast to int64_t
        // within range.
        whole = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15;
    }
    if (!whole) {
        message = std::string(field) + " must be a whole number";
        return false;
    }
    std::int64_t v = 0;
    if (it->is_number_unsigned()) {
        std::uint64_t u = it->get<std::uint64_t>();
        // A value above the int64_t range would turn negative in the cast and could be misjudged.
        // high + 1 stands in for anything too large, so the range check refuses it with the right
        // message; high must therefore stay below the int64_t maximum.
        v = u > static_cast<std::uint64_t>(high) ? high + 1 : static_cast<std::int64_t>(u);
    } else if (it->is_number_integer()) {
        v = it->get<std::int64_t>();
    } else {
        v = static_cast<std::int64_t>(it->get<double>());
    }
    if (v < low || v > high) {
        message = std::string(field) + " must be from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    // The narrowing loses nothing as long as high fits an int, which holds for the limits
    // parseSettingsPatch passes.
    out = static_cast<int>(v);
    return true;
}

// HHMM as a number (800) or "HH:MM" text; null for "not set".
bool readClock(const nlohmann::json& object, const char* field, std::optional<int>& out, std::string& message)
{
    auto it = object.find(field);
    if (it == object.end() || it->is_null())
        return true;
    // Stays -1 for any wrong type or malformed text, so one check below refuses them all.
    int value = -1;
    if (it->is_number_integer()) {
        std::int64_t v = it->get<std::int64_t>();
        if (v >= 0 && v <= 2359)
            value = static_cast<int>(v);
    } else if (it->is_string()) {
        std::string t = it->get<std::string>();
        // Exactly five characters are needed: "08:30" gives 8 * 100 + 30 = 830, while "8:30" is
        // refused.
        if (t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0]))
            && std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3]))
            && std::isdigit(static_cast<unsigned char>(t[4])))
            value = std::atoi(t.substr(0, 2).c_str()) * 100 + std::atoi(t.substr(3).c_str());
    }
    // Hours and minutes are checked apart because HHMM has gaps: 1275 is below 2359 but has 75
    // minutes. "24:00" becomes 2400 and fails on the hour.
    if (value < 0 || value / 100 > 23 || value % 100 > 59) {
        message = std::string("hours.") + field + " must be a time of day (HHMM or \"HH:MM\") or null";
        return false;
    }
    out = value;
    return true;
}

} // namespace

bool parseJsonObject(const std::string& body, nlohmann::json& out, std::string& message)
{
    // Must come before the parse, since its purpose is to keep deeply nested input away from the
    // parser.
    if (nestedTooDeep(body)) {
        message = "JSON nested too deeply";
        return false;
    }
    // The false argument turns exceptions off; malformed text then yields a discarded value, which
    // has to be tested before out is used.
    out = nlohmann::json::parse(body, nullptr, false);
    if (out.is_discarded()) {
        message = "Malformed JSON";
        return false;
    }
    if (!out.is_object()) {
        message = "Expected a JSON object";
        return false;
    }
    return true;
}

bool parsePairingCode(const std::string& body, std::string& code, std::string& message)
{
    nlohmann::json j;
    std::optional<std::string> text;
    if (!parseJsonObject(body, j, message) || !onlyKnownFields(j, { "code" }, message)
        || !readString(j, "code", text, message))
        return false;
    if (!text) {
        message = "code is missing";
        return false;
    }
    // Separators typed for legibility are dropped: "12-34 56" becomes "123456". Length and content
    // are not checked here, and a text of separators alone gives an empty code.
    code.clear();
    for (char c : *text)
        if (c != '-' && c != ' ')
            code += c;
    return true;
}

bool parseRemoteKey(const std::string& body, std::string& key, std::string& message)
{
    nlohmann::json j;
    std::optional<std::string> text;
    if (!parseJsonObject(body, j, message) || !onlyKnownFields(j, { "key" }, message)
        || !readString(j, "key", text, message))
        return false;
    static const std::set<std::string> keys = { "play", "pause", "playpause", "next", "previous", "forward10", "back10" };
    if (!text || !keys.count(*text)) {
        message = "key must be one of play, pause, playpause, next, previous, forward10, back10";
        return false;
    }
    key = *text;
    return true;
}

bool parseTestUrl(const std::string& body, std::string& url, std::string& id, std::string& message)
{
    nlohmann::json j;
    std::optional<std::string> text, camera;
    if (!parseJsonObject(body, j, message) || !onlyKnownFields(j, { "url", "id" }, message)
        || !readString(j, "url", text, message) || !readString(j, "id", camera, message))
        return false;
    // An absent id and an empty one both reach the caller as "".
    id = camera.value_or("");
    if (!text || text->empty()) {
        message = "url is missing";
        return false;
    }
    url = *text;
    return true;
}

namespace {

// "mqtt": {"url", "id", "discovery"}, each checked as the command line checks it.
bool parseMqttPatch(const nlohmann::json& j, SettingsPatch& patch, std::string& message)
{
    auto it = j.find("mqtt");
    if (it == j.end())
        return true;
    if (!it->is_object()) {
        message = "mqtt must be an object {\"url\", \"id\", \"discovery\"}";
        return false;
    }
    MqttPatch mqtt;
    if (!onlyKnownFields(*it, { "url", "id", "discovery" }, message) || !readString(*it, "url", mqtt.url, message)
        || !readString(*it, "id", mqtt.id, message) || !readString(*it, "discovery", mqtt.discovery, message))
        return false;
    std::string why;
    if (mqtt.url && !mqtt.url->empty()) {
        MqttUrl url;
        if (mqtt.url->size() >= sizeof gaszMqttUrl || !parseMqttUrl(*mqtt.url, url, &why)) {
            message = "mqtt.url: " + (why.empty() ? std::string("too long") : why);
            return false;
        }
    }
    if (mqtt.id && !mqtt.id->empty() && !isValidMqttId(mqtt.id->c_str())) {
        message = "mqtt.id: 1 to 64 letters, digits, - or _";
        return false;
    }
    if (mqtt.discovery && !isValidMqttPrefix(mqtt.discovery->c_str())) {
        message = "mqtt.discovery: topic levels of letters, digits, - or _ joined by /";
        return false;
    }
    patch.mqtt = mqtt;
    return true;
}

} // namespace

bool parseSettingsPatch(const std::string& body, SettingsPatch& patch, std::string& message)
{
    nlohmann::json j;
    if (!parseJsonObject(body, j, message)
        || !onlyKnownFields(j, { "delay", "grid", "names", "urls", "advance", "hours", "min_interval", "frozen_after", "daylight", "daylight_hours", "mqtt", "live", "live_cells" },
                            message))
        return false;
    if (!readInt(j, "delay", 0, INT_MAX, patch.delay, message) || !readInt(j, "grid", 1, 4, patch.grid, message)
        || !readInt(j, "min_interval", 0, kLongestSettingSeconds, patch.minInterval, message)
        || !readInt(j, "frozen_after", 0, kLongestSettingSeconds, patch.frozenAfter, message)
        || !readBool(j, "names", patch.names, message) || !readBool(j, "urls", patch.urls, message)
        || !readBool(j, "advance", patch.advance, message) || !readBool(j, "daylight", patch.daylight, message)
        || !readString(j, "daylight_hours", patch.daylightHours, message)
        || !readBool(j, "live", patch.live, message)
        || !readInt(j, "live_cells", kMinLiveCells, kMaxLiveCells, patch.liveCells, message))
        return false;
    if (patch.daylightHours) {
        DaylightWindow window;
        std::string why;
        if (!parseDaylightWindow(patch.daylightHours->c_str(), &window, &why)) {
            message = "daylight_hours: " + why;
            return false;
        }
    }
    auto it = j.find("hours");
    if (it != j.end()) {
        if (!it->is_object()) {
            message = "hours must be an object {\"restrict\", \"start\", \"end\"}";
            return false;
        }
        RestrictedHours hours;
        std::optional<bool> restrict;
        if (!onlyKnownFields(*it, { "restrict", "start", "end" }, message)
            || !readBool(*it, "restrict", restrict, message) || !readClock(*it, "start", hours.start, message)
            || !readClock(*it, "end", hours.end, message))
            return false;
        if (!restrict) {
            message = "hours.restrict is missing";
            return false;
        }
        hours.restrict = * restrict;
        patch.hours = hours;
    }
    return parseMqttPatch(j, patch, message);
}

bool parseCameraBody(const std::string& body, bool required, CameraBody& camera, std::string& message)
{
    nlohmann::json j;
    if (!parseJsonObject(body, j, message)
        || !onlyKnownFields(j, { "name", "url", "page", "longitude", "list" }, message)
        || !readString(j, "name", camera.name, message) || !readString(j, "url", camera.url, message)
        || !readString(j, "page", camera.page, message))
        return false;
    auto lon = j.find("longitude");
    if (lon != j.end()) {
        // The type test must come first, because get<double>() throws on a value of another kind.
        // Both -180 and 180 are accepted.
        if (!lon->is_number() || !std::isfinite(lon->get<double>()) || std::fabs(lon->get<double>()) > 180) {
            message = "longitude must be a number from -180 to 180";
            return false;
        }
        camera.longitude = lon->get<double>();
    }
    std::optional<std::string> list;
    if (!readString(j, "list", list, message))
        return false;
    if (list) {
        if (*list != "active" && *list != "inactive") {
            message = "list must be \"active\" or \"inactive\"";
            return false;
        }
        // Without "list" the field stays empty, which is different from false, the value for
        // "inactive".
        camera.active = *list == "active";
    }
    // Presence is all that is tested: an empty string counts as given. When both are absent, the
    // name is reported.
    if (required && (!camera.name || !camera.url)) {
        message = !camera.name ? "name is missing" : "url is missing";
        return false;
    }
    return true;
}

std::optional<std::uint64_t> parseIfMatch(const char* header)
{
    if (!header)
        return std::nullopt;
    std::string s = header;
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit maximum of
    // 18446744073709551615, so strtoull cannot overflow.
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    // strtoull would accept a sign or leading spaces and stop quietly at a letter; here "-5", "5x"
    // and a weak tag such as W/"5" give an empty result.
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::strtoull(s.c_str(), nullptr, 10);
}

bool parseShowBody(const std::string& body, ShowBody& show, std::string& message)
{
    nlohmann::json j;
    std::optional<std::string> camera;
    std::optional<int> seconds;
    if (!parseJsonObject(body, j, message) || !onlyKnownFields(j, { "camera", "seconds" }, message)
        || !readString(j, "camera", camera, message) || !readInt(j, "seconds", 5, 3600, seconds, message))
        return false;
    if (!camera || camera->empty()) {
        message = "camera is missing: give the camera's id";
        return false;
    }
    show.camera = *camera;
    show.seconds = seconds.value_or(60);
    return true;
}

bool parseTokenScope(const std::string& body, TokenScope& scope, std::string& message)
{
    scope = TokenScope::Metrics;
    if (body.empty())
        return true;
    nlohmann::json j;
    std::optional<std::string> name;
    if (!parseJsonObject(body, j, message) || !onlyKnownFields(j, { "scope" }, message)
        || !readString(j, "scope", name, message))
        return false;
    if (!name)
        return true;
    std::optional<TokenScope> known = tokenScopeNamed(*name);
    if (!known) {
        message = "scope must be metrics or control";
        return false;
    }
    scope = *known;
    return true;
}
