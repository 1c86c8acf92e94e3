// libmosquitto is loaded when MQTT is first turned on: a missing or
// different library is a sentence naming it.
#include "mqtt/Mosquitto.h"

#include <gtest/gtest.h>

TEST(MosquittoLoad, missing_or_wrong_library_is_named)
{
    const struct {
        const char* soname;
        const char* said;
    } cases[] = {
        { "libvistaro-absent.so.1", "libvistaro-absent.so.1 could not be loaded: " },
        { "libz.so.1", "libz.so.1 lacks mosquitto_connack_string" },
    };
    for (const auto& c : cases) {
        MosquittoApi api;
        std::string error;
        EXPECT_FALSE(loadMosquittoFrom(c.soname, &api, &error)) << c.soname;
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
        EXPECT_EQ(api.mosquitto_new, nullptr);
    }
    std::string error;
    const MosquittoApi* api = mosquittoApi(&error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_STREQ(api->mosquitto_strerror(MOSQ_ERR_SUCCESS), "No error.");
}
