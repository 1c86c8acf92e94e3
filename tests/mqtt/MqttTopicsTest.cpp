#include "mqtt/MqttTopics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using nlohmann::json;

const MqttBox kBox { "tv1", "homeassistant", "1.0.0", "http://192.168.1.20:8080/" };

std::map<std::string, json> configsByTopic(const std::vector<MqttCamera>& cameras, const MqttBox& box = kBox)
{
    std::map<std::string, json> out;
    for (const RetainedMessage& m : discoveryConfigs(box, cameras))
        out[m.topic] = json::parse(m.payload);
    return out;
}

TEST(Discovery, one_device_with_its_entities_each_with_a_unique_id_and_availability)
{
    auto configs = configsByTopic({ { "00aa", "Harbour" }, { "11bb", "Beach \"North\"" }, { "22cc", "Harbour" } });
    // 5 buttons, the select, the sensor, the camera, 3 binary sensors.
    ASSERT_EQ(configs.size(), 11u);
    std::set<std::string> ids;
    for (const auto& [topic, c] : configs) {
        EXPECT_EQ(topic.rfind("homeassistant/", 0), 0u) << topic;
        EXPECT_NE(topic.find("/vistaro_tv1/"), std::string::npos) << topic;
        EXPECT_TRUE(ids.insert(c["unique_id"].get<std::string>()).second) << topic;
        EXPECT_EQ(c["availability_topic"], "vistaro/tv1/availability");
        EXPECT_EQ(c["device"]["identifiers"], json::array({ "vistaro_tv1" }));
        EXPECT_EQ(c["device"]["sw_version"], "1.0.0");
        EXPECT_EQ(c["device"]["configuration_url"], "http://192.168.1.20:8080/");
        EXPECT_TRUE(c["device"].contains("model") && c["device"].contains("name"));
    }
    const json& next = configs.at("homeassistant/button/vistaro_tv1/next/config");
    EXPECT_EQ(next["command_topic"], "vistaro/tv1/remote");
    EXPECT_EQ(next["payload_press"], "next");
    EXPECT_EQ(configs.at("homeassistant/button/vistaro_tv1/pause_play/config")["payload_press"], "playpause");
    const json& select = configs.at("homeassistant/select/vistaro_tv1/show_camera/config");
    EXPECT_EQ(select["command_topic"], "vistaro/tv1/show");
    // A name given twice is one option.
    EXPECT_EQ(select["options"], json::array({ "Harbour", "Beach \"North\"" }));
    EXPECT_EQ(configs.at("homeassistant/sensor/vistaro_tv1/failing_cameras/config")["state_topic"],
              "vistaro/tv1/failing");
    EXPECT_EQ(configs.at("homeassistant/camera/vistaro_tv1/picture/config")["topic"], "vistaro/tv1/picture");
    const json& problem = configs.at(cameraSensorConfigTopic(kBox, "11bb"));
    EXPECT_EQ(problem["device_class"], "problem");
    EXPECT_EQ(problem["state_topic"], "vistaro/tv1/camera/11bb/state");
}

TEST(Discovery, a_retained_topic_names_a_camera_of_this_box_only)
{
    EXPECT_EQ(cameraSensorConfigFilter(kBox), "homeassistant/binary_sensor/vistaro_tv1/+/config");
    EXPECT_EQ(cameraStateFilter(kBox), "vistaro/tv1/camera/+/state");
    const struct {
        const char* topic;
        const char* id;
    } cases[] = {
        { "homeassistant/binary_sensor/vistaro_tv1/camera_11bb/config", "11bb" },
        { "vistaro/tv1/camera/11bb/state", "11bb" },
        // Another box, another kind of entity, another prefix, a deeper level.
        { "homeassistant/binary_sensor/vistaro_tv10/camera_11bb/config", "" },
        { "vistaro/tv10/camera/11bb/state", "" },
        { "homeassistant/binary_sensor/vistaro_tv1/other/config", "" },
        { "homeassistant/sensor/vistaro_tv1/camera_11bb/config", "" },
        { "site/binary_sensor/vistaro_tv1/camera_11bb/config", "" },
        { "homeassistant/binary_sensor/vistaro_tv1/camera_11/bb/config", "" },
        { "vistaro/tv1/camera/11/bb/state", "" },
        { "homeassistant/binary_sensor/vistaro_tv1/camera_/config", "" },
        { "vistaro/tv1/camera//state", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraIdOfRetainedTopic(kBox, c.topic), c.id) << c.topic;
}

TEST(Discovery, without_a_page_there_is_no_link_and_the_prefix_is_the_one_given)
{
    MqttBox box = kBox;
    box.pageUrl = "";
    box.discoveryPrefix = "site/ha";
    auto configs = configsByTopic({}, box);
    ASSERT_EQ(configs.size(), 8u);
    for (const auto& [topic, c] : configs) {
        EXPECT_EQ(topic.rfind("site/ha/", 0), 0u) << topic;
        EXPECT_FALSE(c["device"].contains("configuration_url"));
    }
}

TEST(ShowMessage, an_id_a_name_or_json)
{
    struct Case {
        const char* payload;
        const char* camera;
        int seconds;
    } good[] = {
        { "3f2a9c0d1e4b5a67", "3f2a9c0d1e4b5a67", 60 },
        { "  Front door\n", "Front door", 60 },
        { "{\"camera\":\"Front door\"}", "Front door", 60 },
        { "{\"camera\":\"3f2a\",\"seconds\":5}", "3f2a", 5 },
        { " {\"seconds\":3600,\"camera\":\"x\"} ", "x", 3600 },
    };
    for (const Case& c : good) {
        ShowMessage show;
        std::string why;
        ASSERT_TRUE(parseShowMessage(c.payload, show, why)) << c.payload << ": " << why;
        EXPECT_EQ(show.camera, c.camera);
        EXPECT_EQ(show.seconds, c.seconds);
    }
}

TEST(ShowMessage, bad_messages_are_refused_with_a_reason)
{
    const std::string bad[] = {
        "",
        " \n",
        "{",
        "{\"camera\":",
        "{\"camera\":3}",
        "{\"camera\":\"\"}",
        "{\"seconds\":60}",
        "{\"camera\":\"x\",\"seconds\":4}",
        "{\"camera\":\"x\",\"seconds\":3601}",
        "{\"camera\":\"x\",\"seconds\":\"60\"}",
        "{\"camera\":\"x\",\"seconds\":6.5}",
        "{\"camera\":\"x\",\"seconds\":18446744073709551615}",
        "{\"camera\":\"x\",\"volume\":1}",
        "{\"camera\":[[[[[[[[[[\"x\"]]]]]]]]]]}",
        std::string(300, 'n'),
        std::string("a\0b", 3),
    };
    for (const std::string& payload : bad) {
        ShowMessage show;
        std::string why;
        EXPECT_FALSE(parseShowMessage(payload, show, why)) << payload;
        EXPECT_FALSE(why.empty()) << payload;
    }
}

} // namespace
