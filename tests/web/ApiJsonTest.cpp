#include "web/ApiJson.h"
#include "web/SessionStore.h"

#include <gtest/gtest.h>

TEST(JsonBodies, malformed_or_not_an_object_is_refused_with_a_message)
{
    const char* bad[] = { "", "{", "{\"code\":}", "[1,2]", "\"text\"", "12", "null", "{\"code\":\"1\"} x",
                          "[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]", "{\"a\":\"\xff\"}" };
    for (const char* body : bad) {
        nlohmann::json j;
        std::string message;
        EXPECT_FALSE(parseJsonObject(body, j, message)) << body;
        EXPECT_FALSE(message.empty()) << body;
    }
}

TEST(JsonBodies, pairing_remote_and_test_fields)
{
    std::string value, message;
    EXPECT_TRUE(parsePairingCode(R"({"code":"1234-5678"})", value, message));
    EXPECT_EQ(value, "12345678");
    EXPECT_FALSE(parsePairingCode(R"({"code":12345678})", value, message));
    EXPECT_EQ(message, "code must be a string");
    EXPECT_FALSE(parsePairingCode(R"({"code":"1","extra":1})", value, message));
    EXPECT_EQ(message, "Unknown field: extra");
    EXPECT_FALSE(parsePairingCode(R"({})", value, message));

    for (const char* key : { "play", "pause", "playpause", "next", "previous", "forward10", "back10" }) {
        EXPECT_TRUE(parseRemoteKey(std::string("{\"key\":\"") + key + "\"}", value, message)) << key;
        EXPECT_EQ(value, key);
    }
    for (const char* body : { R"({"key":"exit"})", R"({"key":"menu"})", R"({"key":1})", R"({})", R"({"key":"NEXT"})" })
        EXPECT_FALSE(parseRemoteKey(body, value, message)) << body;

    std::string id;
    EXPECT_TRUE(parseTestUrl(R"({"url":"http://cam/x.jpg"})", value, id, message));
    EXPECT_EQ(id, "");
    EXPECT_TRUE(parseTestUrl(R"({"url":"http://u:***@cam/x.jpg","id":"0123abcd"})", value, id, message));
    EXPECT_EQ(id, "0123abcd");
    EXPECT_FALSE(parseTestUrl(R"({"url":""})", value, id, message));
    EXPECT_FALSE(parseTestUrl(R"({"url":"x","name":"y"})", value, id, message));
    EXPECT_FALSE(parseTestUrl(R"({"url":"x","id":7})", value, id, message));
}

TEST(JsonBodies, settings_take_the_command_lines_ranges)
{
    struct Case {
        const char* body;
        bool ok;
    } cases[] = {
        { R"({})", true },
        { R"({"delay":0})", true },
        { R"({"delay":-1})", false },
        { R"({"delay":2147483648})", false },
        { R"({"delay":18446744073709551615})", false },
        { R"({"delay":1.5})", false },
        { R"({"delay":30.0})", true },
        { R"({"delay":"30"})", false },
        { R"({"grid":1})", true },
        { R"({"grid":4})", true },
        { R"({"grid":0})", false },
        { R"({"grid":5})", false },
        { R"({"names":true,"urls":false,"advance":true})", true },
        { R"({"names":1})", false },
        { R"({"min_interval":0,"frozen_after":315360000})", true },
        { R"({"frozen_after":315360001})", false },
        { R"({"hours":{"restrict":true,"start":800,"end":"17:30"}})", true },
        { R"({"hours":{"restrict":false,"start":null,"end":null}})", true },
        { R"({"hours":{"restrict":true,"start":2400}})", false },
        { R"({"hours":{"restrict":true,"start":"8:00"}})", false },
        { R"({"hours":{"restrict":true,"start":860}})", false },
        { R"({"hours":{"start":800}})", false },
        { R"({"hours":"8-17"})", false },
        { R"({"hours":{"restrict":true,"lunch":1}})", false },
        { R"({"volume":3})", false },
        { R"({"daylight":true,"daylight_hours":"06:30-20:00"})", true },
        { R"({"daylight_hours":"22:00-06:00"})", true },
        { R"({"daylight":"on"})", false },
        { R"({"daylight_hours":"25:00-06:00"})", false },
        { R"({"daylight_hours":"07:00-07:00"})", false },
        { R"({"daylight_hours":700})", false },
    };
    for (const Case& c : cases) {
        SettingsPatch patch;
        std::string message;
        EXPECT_EQ(parseSettingsPatch(c.body, patch, message), c.ok) << c.body << ": " << message;
        if (!c.ok) {
            EXPECT_FALSE(message.empty()) << c.body;
        }
    }
    SettingsPatch patch;
    std::string message;
    ASSERT_TRUE(parseSettingsPatch(R"({"grid":3,"hours":{"restrict":true,"start":"07:05","end":null}})", patch, message));
    EXPECT_EQ(patch.grid, 3);
    EXPECT_FALSE(patch.delay.has_value());
    ASSERT_TRUE(patch.hours.has_value());
    EXPECT_TRUE(patch.hours->restrict);
    EXPECT_EQ(patch.hours->start, 705);
    EXPECT_FALSE(patch.hours->end.has_value());
}

TEST(JsonBodies, camera_fields)
{
    CameraBody cam;
    std::string message;
    ASSERT_TRUE(parseCameraBody(R"({"name":"Harbour","url":"http://c/x.jpg","page":"","longitude":-4.5,"list":"inactive"})",
                                true, cam, message));
    EXPECT_EQ(*cam.name, "Harbour");
    EXPECT_EQ(*cam.longitude, -4.5);
    EXPECT_EQ(*cam.active, false);
    struct Case {
        const char* body;
        bool required;
        const char* message;
    } bad[] = {
        { R"({"url":"http://c/x.jpg"})", true, "name is missing" },
        { R"({"name":"a"})", true, "url is missing" },
        { R"({"name":"a","url":"u","list":"trash"})", false, "list must be \"active\" or \"inactive\"" },
        { R"({"longitude":200})", false, "longitude must be a number from -180 to 180" },
        { R"({"longitude":"east"})", false, "longitude must be a number from -180 to 180" },
        { R"({"name":["a"]})", false, "name must be a string" },
        { R"({"id":"x"})", false, "Unknown field: id" },
    };
    for (const Case& c : bad) {
        CameraBody body;
        EXPECT_FALSE(parseCameraBody(c.body, c.required, body, message)) << c.body;
        EXPECT_EQ(message, c.message) << c.body;
    }
    CameraBody partial;
    EXPECT_TRUE(parseCameraBody(R"({"page":"http://p"})", false, partial, message));
    EXPECT_FALSE(partial.name.has_value());
}

TEST(JsonBodies, if_match_versions)
{
    EXPECT_EQ(parseIfMatch("42"), 42u);
    EXPECT_EQ(parseIfMatch("\"42\""), 42u);
    EXPECT_FALSE(parseIfMatch(nullptr));
    EXPECT_FALSE(parseIfMatch(""));
    EXPECT_FALSE(parseIfMatch("*"));
    EXPECT_FALSE(parseIfMatch("-1"));
    EXPECT_FALSE(parseIfMatch("99999999999999999999"));
}

TEST(JsonBodies, show_token_scope_and_mqtt_settings)
{
    std::string message;
    ShowBody show;
    EXPECT_TRUE(parseShowBody(R"({"camera":"3f2a"})", show, message));
    EXPECT_EQ(show.camera, "3f2a");
    EXPECT_EQ(show.seconds, 60);
    EXPECT_TRUE(parseShowBody(R"({"camera":"3f2a","seconds":3600})", show, message));
    EXPECT_EQ(show.seconds, 3600);
    for (const char* body : { R"({"camera":"x","seconds":4})", R"({"camera":"x","seconds":3601})", R"({"camera":""})",
                              R"({"camera":7})", R"({"seconds":60})", R"({"camera":"x","kind":"live"})", "[]" })
        EXPECT_FALSE(parseShowBody(body, show, message)) << body;

    TokenScope scope = TokenScope::Control;
    EXPECT_TRUE(parseTokenScope("", scope, message));
    EXPECT_EQ(scope, TokenScope::Metrics);
    EXPECT_TRUE(parseTokenScope("{}", scope, message));
    EXPECT_EQ(scope, TokenScope::Metrics);
    EXPECT_TRUE(parseTokenScope(R"({"scope":"control"})", scope, message));
    EXPECT_EQ(scope, TokenScope::Control);
    for (const char* body : { R"({"scope":"admin"})", R"({"scope":1})", R"({"name":"x"})", "[" })
        EXPECT_FALSE(parseTokenScope(body, scope, message)) << body;

    SettingsPatch patch;
    EXPECT_TRUE(parseSettingsPatch(R"({"mqtt":{"url":"mqtt://tv:***@broker:1883","id":"tv1"}})", patch, message));
    ASSERT_TRUE(patch.mqtt);
    EXPECT_EQ(*patch.mqtt->url, "mqtt://tv:***@broker:1883");
    EXPECT_EQ(*patch.mqtt->id, "tv1");
    EXPECT_FALSE(patch.mqtt->discovery);
    SettingsPatch off;
    EXPECT_TRUE(parseSettingsPatch(R"({"mqtt":{"url":""}})", off, message));
    for (const char* body : { R"({"mqtt":"mqtt://broker"})", R"({"mqtt":{"url":"http://broker"}})",
                              R"({"mqtt":{"id":"a/b"}})", R"({"mqtt":{"discovery":""}})",
                              R"({"mqtt":{"password":"x"}})", R"({"mqtt":{"url":7}})" }) {
        SettingsPatch refused;
        EXPECT_FALSE(parseSettingsPatch(body, refused, message)) << body;
        EXPECT_FALSE(message.empty()) << body;
    }
}
