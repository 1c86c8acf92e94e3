#include "mqtt/MqttTopics.h"

#include "core/JsonDepth.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr int kDeepestNesting = 4;

std::string dump(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string trimmed(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool nestedTooDeep(const std::string& text)
{
    return jsonNestsDeeperThan(text, kDeepestNesting);
}

// The part every config shares: the device block, availability, a unique id.
json entity(const MqttBox& box, const std::string& object, const std::string& name)
{
    json device = { { "identifiers", json::array({ "vistaro_" + box.id }) },
                    { "name", "Vistaro " + box.id },
                    { "manufacturer", "Vistaro" },
                    { "model", "Vistaro live-webcam viewer" },
                    { "sw_version", box.version } };
    if (!box.pageUrl.empty())
        device["configuration_url"] = box.pageUrl;
    return { { "name", name },
             { "unique_id", "vistaro_" + box.id + "_" + object },
             { "object_id", "vistaro_" + box.id + "_" + object },
             { "availability_topic", boxTopic(box, "availability") },
             { "payload_available", "online" },
             { "payload_not_available", "offline" },
             { "device", device } };
}

std::string configTopic(const MqttBox& box, const char* component, const std::string& object)
{
    return box.discoveryPrefix + "/" + component + "/vistaro_" + box.id + "/" + object + "/config";
}

} // namespace

std::string boxTopic(const MqttBox& box, const std::string& leaf)
{
    return "vistaro/" + box.id + "/" + leaf;
}

std::string cameraSensorConfigTopic(const MqttBox& box, const std::string& cameraId)
{
    return configTopic(box, "binary_sensor", "camera_" + cameraId);
}

std::string cameraSensorConfigFilter(const MqttBox& box)
{
    return configTopic(box, "binary_sensor", "+");
}

std::string cameraStateFilter(const MqttBox& box)
{
    return boxTopic(box, "camera/+/state");
}

std::string cameraIdOfRetainedTopic(const MqttBox& box, const std::string& topic)
{
    // The one level between a filter's two fixed halves.
    auto between = [&topic](const std::string& head, const std::string& tail) -> std::string {
        if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0
            || topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
            return "";
        std::string level = topic.substr(head.size(), topic.size() - head.size() - tail.size());
        return level.find('/') == std::string::npos ? level : "";
    };
    const std::string tail = "/config";
    std::string head = configTopic(box, "binary_sensor", "camera_");
    head.resize(head.size() - tail.size());
    std::string sensor = between(head, tail);
    if (!sensor.empty())
        return sensor;
    return between(boxTopic(box, "camera/"), "/state");
}

std::vector<RetainedMessage> discoveryConfigs(const MqttBox& box, const std::vector<MqttCamera>& cameras)
{
    std::vector<RetainedMessage> out;
    static const struct {
        const char* object;
        const char* name;
        const char* key;
        const char* icon;
    } buttons[] = {
        { "next", "Next", "next", "mdi:skip-next" },
        { "previous", "Previous", "previous", "mdi:skip-previous" },
        { "pause_play", "Pause/Play", "playpause", "mdi:play-pause" },
        { "back10", "\u221210", "back10", "mdi:rewind-10" },
        { "forward10", "+10", "forward10", "mdi:fast-forward-10" },
    };
    for (const auto& b : buttons) {
        json j = entity(box, b.object, b.name);
        j["command_topic"] = boxTopic(box, "remote");
        j["payload_press"] = b.key;
        j["icon"] = b.icon;
        out.push_back({ configTopic(box, "button", b.object), dump(j) });
    }
    json select = entity(box, "show_camera", "Show camera");
    select["command_topic"] = boxTopic(box, "show");
    json options = json::array();
    std::vector<std::string> seen;
    for (const MqttCamera& c : cameras) {
        // A name given twice is one option: the first camera of that name.
        bool twice = false;
        for (const std::string& s : seen)
            twice = twice || s == c.name;
        if (!twice && !c.name.empty()) {
            seen.push_back(c.name);
            options.push_back(c.name);
        }
    }
    select["options"] = options;
    select["icon"] = "mdi:cctv";
    out.push_back({ configTopic(box, "select", "show_camera"), dump(select) });

    json failing = entity(box, "failing_cameras", "Failing cameras");
    failing["state_topic"] = boxTopic(box, "failing");
    failing["state_class"] = "measurement";
    failing["icon"] = "mdi:cctv-off";
    out.push_back({ configTopic(box, "sensor", "failing_cameras"), dump(failing) });

    json picture = entity(box, "picture", "Picture on screen");
    picture["topic"] = boxTopic(box, "picture");
    out.push_back({ configTopic(box, "camera", "picture"), dump(picture) });

    for (const MqttCamera& c : cameras) {
        json j = entity(box, "camera_" + c.id, c.name.empty() ? c.id : c.name);
        j["state_topic"] = boxTopic(box, "camera/" + c.id + "/state");
        j["device_class"] = "problem";
        // Failing or frozen is a problem; new, ok and night are not.
        j["value_template"] = "{{ 'ON' if value in ['failing', 'frozen'] else 'OFF' }}";
        out.push_back({ cameraSensorConfigTopic(box, c.id), dump(j) });
    }
    return out;
}

bool parseShowMessage(const std::string& payload, ShowMessage& show, std::string& why)
{
    show = ShowMessage {};
    std::string text = trimmed(payload);
    if (text.empty()) {
        why = "empty message";
        return false;
    }
    if (text[0] != '{') {
        if (text.size() > 256 || text.find('\0') != std::string::npos) {
            why = "not a camera id or name";
            return false;
        }
        show.camera = text;
        return true;
    }
    if (nestedTooDeep(text)) {
        why = "JSON nested too deep";
        return false;
    }
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "not valid JSON";
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "camera" && it.key() != "seconds") {
            why = "unknown field " + it.key();
            return false;
        }
    auto camera = j.find("camera");
    if (camera == j.end() || !camera->is_string() || camera->get<std::string>().empty()) {
        why = "camera must be a camera's id or name";
        return false;
    }
    show.camera = camera->get<std::string>();
    if (auto seconds = j.find("seconds"); seconds != j.end()) {
        if (!seconds->is_number_integer() || seconds->get<long long>() < 5 || seconds->get<long long>() > 3600) {
            why = "seconds must be a whole number from 5 to 3600";
            return false;
        }
        show.seconds = static_cast<int>(seconds->get<long long>());
    }
    return true;
}
