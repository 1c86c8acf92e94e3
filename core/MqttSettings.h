// The MQTT service's stored settings (--mqtt=URL, --mqtt-, --mqtt-id,
// --mqtt-discovery) and the state of its connection, which the page and the
// health report show. The broker's password is kept in the URL, as camera
// passwords are, and masked ("user:***@") wherever the URL is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern std::atomic<bool> bMqttEnabled; // off unless --mqtt=URL
// mqtt://[USER[:PASSWORD]@]HOST[:PORT] or mqtts://...[#pin-sha256=BASE64]
extern char gaszMqttUrl[512];
// The box's id in its topics (vistaro/ID/...): "" is the host name.
extern char gaszMqttId[128];
// Home Assistant's discovery prefix.
extern char gaszMqttDiscovery[128];

// The settings as one snapshot, and their change while the service runs
// (the page's settings): both under one lock, as the service's thread reads
// them while the page writes them.
struct MqttSettingsSnapshot {
    bool enabled = false;
    std::string url, id, discovery;
};
MqttSettingsSnapshot mqttSettings();
// Each field given replaces the stored one; url "" turns MQTT off, any
// other (checked) URL turns it on.
void changeMqttSettings(const std::string* url, const std::string* id, const std::string* discovery);

struct MqttUrl {
    bool tls = false;
    std::string user, password; // percent-decoded; empty: none
    bool hasPassword = false;
    std::string host; // a name, or an IP address (IPv6 without brackets)
    int port = 0; // 1883, 8883 by default
    std::string pin; // base64 SHA-256 of the broker's public key (mqtts only)
};

// Parses a broker URL; false with *why (when given) for anything else: an
// unknown scheme, no host, a bad port, a path, a pin on plain mqtt://.
bool parseMqttUrl(const std::string& text, MqttUrl& out, std::string* why = nullptr);
bool isValidMqttUrl(const char* text);
// An id: 1 to 64 letters, digits, '-' or '_' (it is one topic level).
bool isValidMqttId(const char* text);
// A discovery prefix: topic levels of letters, digits, '-', '_', joined by '/'.
bool isValidMqttPrefix(const char* text);

// The box's id as the topics use it: the setting, else the host name (made
// topic-safe), else "vistaro".
std::string mqttBoxId();

// given with a password of "***" takes the password of the stored URL (a
// page that shows the URL masked sends it back so).
std::string mqttUrlKeepingPassword(const std::string& given, const std::string& stored);

// The connection's state: "off", "connecting", "connected", "refused" (the
// broker refused the user name or password), "failed"; message in words.
struct MqttStatus {
    std::string state = "off";
    std::string message;
    std::int64_t since = 0; // wall-clock seconds
};
// Also written beside the settings database (mqtt-status), for the health
// report, which runs as a process of its own.
void setMqttStatus(const std::string& state, const std::string& message);
MqttStatus mqttStatus();
// The status file's path beside this settings database path.
std::string mqttStatusPath(const std::string& settingsDatabasePath);
void setMqttStatusPath(const std::string& path);
// The status a running viewer last wrote there; state "off" when none.
MqttStatus readMqttStatusFile(const std::string& path);
