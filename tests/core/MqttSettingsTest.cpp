#include "core/MqttSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr char kPin[] = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

TEST(MqttUrl, the_forms_a_broker_may_have)
{
    struct Case {
        const char* text;
        bool tls;
        const char* user;
        const char* password;
        bool hasPassword;
        const char* host;
        int port;
        const char* pin;
    } cases[] = {
        { "mqtt://broker.lan", false, "", "", false, "broker.lan", 1883, "" },
        { "mqtts://broker.lan", true, "", "", false, "broker.lan", 8883, "" },
        { "mqtt://10.0.0.2:1884/", false, "", "", false, "10.0.0.2", 1884, "" },
        { "mqtt://tv@broker", false, "tv", "", false, "broker", 1883, "" },
        { "mqtt://tv:@broker", false, "tv", "", true, "broker", 1883, "" },
        { "mqtt://tv:p%40ss%3Aw%25rd@broker:1", false, "tv", "p@ss:w%rd", true, "broker", 1, "" },
        { "mqtt://tv:a@b@broker", false, "tv", "a@b", true, "broker", 1883, "" },
        { "mqtt://[::1]:65535", false, "", "", false, "::1", 65535, "" },
        { "mqtts://tv:x@[fe80::1]#pin-sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=", true, "tv", "x", true,
          "fe80::1", 8883, kPin },
    };
    for (const Case& c : cases) {
        MqttUrl url;
        std::string why;
        ASSERT_TRUE(parseMqttUrl(c.text, url, &why)) << c.text << ": " << why;
        EXPECT_EQ(url.tls, c.tls) << c.text;
        EXPECT_EQ(url.user, c.user) << c.text;
        EXPECT_EQ(url.password, c.password) << c.text;
        EXPECT_EQ(url.hasPassword, c.hasPassword) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.pin, c.pin) << c.text;
    }
}

TEST(MqttUrl, anything_else_is_refused_with_a_reason)
{
    const char* bad[] = {
        "",
        "broker.lan",
        "http://broker.lan",
        "mqtt://",
        "mqtt://:1883",
        "mqtt://broker:0",
        "mqtt://broker:65536",
        "mqtt://broker:12x",
        "mqtt://broker:",
        "mqtt://broker/topic",
        "mqtt://broker?x=1",
        "mqtt://bro ker",
        "mqtt://broker\n",
        "mqtt://bro_ker;rm",
        "mqtt://@broker",
        "mqtt://tv:%zz@broker",
        "mqtt://tv:%00@broker",
        "mqtt://[::1",
        "mqtt://[nothing]:1",
        "mqtt://[::1]x",
        "mqtt://broker#pin-sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=", // a pin needs TLS
        "mqtts://broker#pin-sha256=short=",
        "mqtts://broker#other",
    };
    for (const char* text : bad) {
        MqttUrl url;
        std::string why;
        EXPECT_FALSE(parseMqttUrl(text, url, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
        EXPECT_FALSE(isValidMqttUrl(text)) << text;
    }
}

TEST(MqttUrl, ids_and_prefixes_are_one_safe_topic_level_each)
{
    EXPECT_TRUE(isValidMqttId("living-room_tv2"));
    for (const char* id : { "", "a/b", "a+b", "#", "a b", "tv.lan" })
        EXPECT_FALSE(isValidMqttId(id)) << id;
    EXPECT_FALSE(isValidMqttId(std::string(65, 'a').c_str()));
    EXPECT_TRUE(isValidMqttPrefix("homeassistant"));
    EXPECT_TRUE(isValidMqttPrefix("site/ha-2"));
    for (const char* prefix : { "", "/ha", "ha/", "ha//x", "ha/+", "ha/#", "h a" })
        EXPECT_FALSE(isValidMqttPrefix(prefix)) << prefix;
}

TEST(MqttUrl, a_masked_password_keeps_the_stored_one)
{
    const std::string stored = "mqtt://tv:p%40ss@broker:1883";
    EXPECT_EQ(mqttUrlKeepingPassword("mqtt://tv:***@broker:1884", stored), "mqtt://tv:p%40ss@broker:1884");
    EXPECT_EQ(mqttUrlKeepingPassword("mqtt://tv:new@broker", stored), "mqtt://tv:new@broker");
    EXPECT_EQ(mqttUrlKeepingPassword("mqtt://tv:***@broker", "mqtt://broker"), "mqtt://tv:***@broker");
    EXPECT_EQ(mqttUrlKeepingPassword("", stored), "");
}

TEST(MqttStatusFile, the_report_reads_what_the_viewer_wrote)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vistaro-mqtt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = mqttStatusPath((dir / "settings.db").string());
    EXPECT_EQ(path, (dir / "mqtt-status").string());
    EXPECT_EQ(readMqttStatusFile(path).state, "off");
    setMqttStatusPath(path);
    setMqttStatus("refused", "MQTT broker mqtt://tv:***@b refused the user name or password");
    MqttStatus read = readMqttStatusFile(path);
    EXPECT_EQ(read.state, "refused");
    EXPECT_EQ(read.message, "MQTT broker mqtt://tv:***@b refused the user name or password");
    EXPECT_GT(read.since, 0);
    EXPECT_EQ(mqttStatus().state, "refused");
    setMqttStatusPath("");
    std::filesystem::remove_all(dir);
}

} // namespace
