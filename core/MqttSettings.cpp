#include "core/MqttSettings.h"

#include "core/AtomicFile.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <unistd.h>

std::atomic<bool> bMqttEnabled { false };
char gaszMqttUrl[512] = "";
char gaszMqttId[128] = "";
char gaszMqttDiscovery[128] = "homeassistant";

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool percentDecode(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0')
            return false;
        out += c;
        i += 2;
    }
    return true;
}

bool fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

bool hostNameOk(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    return true;
}

bool base64Ok(const std::string& pin)
{
    if (pin.size() != 44 || pin.back() != '=')
        return false;
    for (std::size_t i = 0; i + 1 < pin.size(); ++i) {
        char c = pin[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
            return false;
    }
    return true;
}

bool levelChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

std::mutex gSettingsMutex;
std::mutex gStatusMutex;
MqttStatus gStatus;
std::string gStatusPath;

} // namespace

bool parseMqttUrl(const std::string& text, MqttUrl& out, std::string* why)
{
    out = MqttUrl {};
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        out.tls = true;
        rest = text.substr(8);
    } else {
        return fail(why, "the broker's URL must begin mqtt:// or mqtts://");
    }
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return fail(why, "the broker's URL holds a space or a control character");
    if (std::size_t hash = rest.find('#'); hash != std::string::npos) {
        std::string fragment = rest.substr(hash + 1);
        rest.resize(hash);
        if (fragment.rfind("pin-sha256=", 0) != 0 || !base64Ok(fragment.substr(11)))
            return fail(why, "the only fragment is #pin-sha256= and the base64 SHA-256 of the broker's key");
        if (!out.tls)
            return fail(why, "a pin needs mqtts://");
        out.pin = fragment.substr(11);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find('/') != std::string::npos || rest.find('?') != std::string::npos)
        return fail(why, "the broker's URL has no path");
    if (std::size_t at = rest.rfind('@'); at != std::string::npos) {
        std::string info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        std::size_t colon = info.find(':');
        std::string user = info.substr(0, colon);
        if (!percentDecode(user, out.user) || out.user.empty())
            return fail(why, "the user name is empty or badly escaped");
        if (colon != std::string::npos) {
            out.hasPassword = true;
            if (!percentDecode(info.substr(colon + 1), out.password))
                return fail(why, "the password is badly escaped (write @ : % as %40 %3A %25)");
        }
    }
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return fail(why, "an IPv6 address must be closed with ]");
        out.host = rest.substr(1, close - 1);
        in6_addr a6 {};
        if (inet_pton(AF_INET6, out.host.c_str(), &a6) != 1)
            return fail(why, "not an IPv6 address");
        std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return fail(why, "only a port may follow the address");
            port = after.substr(1);
            if (port.empty())
                return fail(why, "the port is missing after ':'");
        }
    } else {
        std::size_t colon = rest.rfind(':');
        out.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty())
                return fail(why, "the port is missing after ':'");
        }
        if (!hostNameOk(out.host))
            return fail(why, "the broker's host name is missing or not a host name");
    }
    out.port = out.tls ? 8883 : 1883;
    if (!port.empty()) {
        if (port.size() > 5)
            return fail(why, "the port must be from 1 to 65535");
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return fail(why, "the port must be from 1 to 65535");
        out.port = std::atoi(port.c_str());
        if (out.port < 1 || out.port > 65535)
            return fail(why, "the port must be from 1 to 65535");
    }
    return true;
}

bool isValidMqttUrl(const char* text)
{
    MqttUrl url;
    return text && parseMqttUrl(text, url);
}

bool isValidMqttId(const char* text)
{
    if (!text || !*text)
        return false;
    std::size_t n = 0;
    for (const char* p = text; *p; ++p, ++n)
        if (!levelChar(*p))
            return false;
    return n <= 64;
}

bool isValidMqttPrefix(const char* text)
{
    if (!text || !*text)
        return false;
    bool levelStarted = false;
    std::size_t n = 0;
    for (const char* p = text; *p; ++p, ++n) {
        if (*p == '/') {
            if (!levelStarted)
                return false;
            levelStarted = false;
        } else if (levelChar(*p)) {
            levelStarted = true;
        } else {
            return false;
        }
    }
    return levelStarted && n < sizeof gaszMqttDiscovery;
}

std::string mqttBoxId()
{
    std::string given = mqttSettings().id;
    if (isValidMqttId(given.c_str()))
        return given;
    char host[256] = "";
    std::string id;
    if (gethostname(host, sizeof host - 1) == 0)
        for (const char* p = host; *p && *p != '.' && id.size() < 64; ++p)
            id += levelChar(*p) ? *p : '_';
    return id.empty() ? "vistaro" : id;
}

std::string mqttUrlKeepingPassword(const std::string& given, const std::string& stored)
{
    MqttUrl g, s;
    if (!parseMqttUrl(given, g) || g.password != "***" || !parseMqttUrl(stored, s) || !s.hasPassword)
        return given;
    std::size_t scheme = given.find("://") + 3;
    std::size_t at = given.rfind('@');
    std::size_t colon = given.find(':', scheme);
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return given;
    std::size_t sScheme = stored.find("://") + 3;
    std::size_t sAt = stored.rfind('@');
    std::size_t sColon = stored.find(':', sScheme);
    if (sAt == std::string::npos || sColon == std::string::npos || sColon > sAt)
        return given;
    return given.substr(0, colon + 1) + stored.substr(sColon + 1, sAt - sColon - 1) + given.substr(at);
}

void setMqttStatus(const std::string& state, const std::string& message)
{
    std::string path;
    std::string line;
    {
        std::lock_guard<std::mutex> lock(gStatusMutex);
        if (gStatus.state == state && gStatus.message == message)
            return;
        gStatus.state = state;
        gStatus.message = message;
        gStatus.since = static_cast<std::int64_t>(std::time(nullptr));
        path = gStatusPath;
        line = std::to_string(gStatus.since) + "\n" + state + "\n" + message + "\n";
    }
    if (!path.empty())
        atomicfile::writeWhole(path, line.data(), line.size(), atomicfile::Durability::Cached);
}

MqttStatus mqttStatus()
{
    std::lock_guard<std::mutex> lock(gStatusMutex);
    return gStatus;
}

std::string mqttStatusPath(const std::string& settingsDatabasePath)
{
    std::size_t slash = settingsDatabasePath.rfind('/');
    return slash == std::string::npos ? "mqtt-status" : settingsDatabasePath.substr(0, slash + 1) + "mqtt-status";
}

void setMqttStatusPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gStatusMutex);
    gStatusPath = path;
}

MqttStatus readMqttStatusFile(const std::string& path)
{
    MqttStatus status;
    std::ifstream in(path);
    std::string since, state, message;
    if (!std::getline(in, since) || !std::getline(in, state))
        return status;
    std::getline(in, message);
    status.state = state;
    status.message = message;
    status.since = std::atoll(since.c_str());
    return status;
}

MqttSettingsSnapshot mqttSettings()
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    return { bMqttEnabled.load(), gaszMqttUrl, gaszMqttId, gaszMqttDiscovery };
}

void changeMqttSettings(const std::string* url, const std::string* id, const std::string* discovery)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (url) {
        std::string kept = mqttUrlKeepingPassword(*url, gaszMqttUrl);
        if (kept.size() < sizeof gaszMqttUrl && (kept.empty() || isValidMqttUrl(kept.c_str()))) {
            std::snprintf(gaszMqttUrl, sizeof gaszMqttUrl, "%s", kept.c_str());
            bMqttEnabled = !kept.empty();
        }
    }
    if (id && id->size() < sizeof gaszMqttId && (id->empty() || isValidMqttId(id->c_str())))
        std::snprintf(gaszMqttId, sizeof gaszMqttId, "%s", id->c_str());
    if (discovery && discovery->size() < sizeof gaszMqttDiscovery && isValidMqttPrefix(discovery->c_str()))
        std::snprintf(gaszMqttDiscovery, sizeof gaszMqttDiscovery, "%s", discovery->c_str());
}
