// libmicrohttpd is loaded when the web service starts: a missing or
// different library is a sentence naming it.
#include "web/Microhttpd.h"

#include <gtest/gtest.h>

TEST(MicrohttpdLoad, missing_or_wrong_library_is_named)
{
    const struct {
        const char* soname;
        const char* said;
    } cases[] = {
        { "libvistaro-absent.so.12", "libvistaro-absent.so.12 could not be loaded: " },
        { "libz.so.1", "libz.so.1 lacks MHD_add_response_header" },
    };
    for (const auto& c : cases) {
        MicrohttpdApi api;
        std::string error;
        EXPECT_FALSE(loadMicrohttpdFrom(c.soname, &api, &error)) << c.soname;
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
        EXPECT_EQ(api.MHD_start_daemon, nullptr);
    }
    std::string error;
    EXPECT_NE(microhttpd(&error), nullptr) << error;
}
