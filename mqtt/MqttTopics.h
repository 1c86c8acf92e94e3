// What the box says and hears on MQTT, without the network: its topics
// (vistaro/ID/...), Home Assistant's discovery configs, and the reading of
// the messages it is sent. Pure functions; tests call them directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Topics and payloads longer than this are ignored unread.
inline constexpr std::size_t kLargestMqttMessage = 64 * 1024;

struct MqttBox {
    std::string id; // the topic level: vistaro/ID
    std::string discoveryPrefix; // "homeassistant"
    std::string version; // the viewer's
    std::string pageUrl; // the box's web page, "" when it has none
};

std::string boxTopic(const MqttBox& box, const std::string& leaf); // "vistaro/ID/leaf"

struct MqttCamera {
    std::string id, name;
};

struct RetainedMessage {
    std::string topic, payload; // an empty payload removes a retained message
};

// Every discovery config of the box and its cameras: one device with the
// buttons Next, Previous, Pause/Play, -10, +10, the select "Show camera"
// (the cameras' names), the sensor "Failing cameras", a problem binary
// sensor per camera and a camera entity of the picture on screen.
std::vector<RetainedMessage> discoveryConfigs(const MqttBox& box, const std::vector<MqttCamera>& cameras);
// The config topic of a camera's binary sensor (an empty retained payload
// there removes the entity).
std::string cameraSensorConfigTopic(const MqttBox& box, const std::string& cameraId);
// The subscription filters matching every camera's sensor config and every
// camera's state topic of this box (its own node id only), and the camera
// id such a topic is of ("" when the topic is not one of them).
std::string cameraSensorConfigFilter(const MqttBox& box);
std::string cameraStateFilter(const MqttBox& box);
std::string cameraIdOfRetainedTopic(const MqttBox& box, const std::string& topic);

// A message on vistaro/ID/show: a camera id, a camera name, or
// {"camera": ID or NAME, "seconds": N} (N from 5 to 3600, default 60).
struct ShowMessage {
    std::string camera;
    int seconds = 60;
};
// False with why for an empty payload, bad JSON, unknown fields, a wrong
// type or a value out of range.
bool parseShowMessage(const std::string& payload, ShowMessage& show, std::string& why);
