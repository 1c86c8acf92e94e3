#include "update/UpdateServer.h"
#include "tests/update/UpdateTestHelpers.h"
#include "update/AddAlgorithm.h"
#include "update/DeleteAlgorithm.h"
#include "update/ModifyAlgorithm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets the stored host and the environment override for one test.
class UpdateServerTest : public InWorkDir {
protected:
    void SetUp() override
    {
        InWorkDir::SetUp();
        std::strcpy(m_savedHost, gaszUpdateServerHost);
        unsetenv("VISTARO_UPDATE_HOST");
    }
    void TearDown() override
    {
        std::strcpy(gaszUpdateServerHost, m_savedHost);
        unsetenv("VISTARO_UPDATE_HOST");
        InWorkDir::TearDown();
    }
    std::string build(size_t size = 256)
    {
        std::string buffer(size, 'x');
        ok = buildUpdateBaseURL(buffer.data(), size);
        return buffer.c_str();
    }
    bool ok = false;

private:
    char m_savedHost[256];
};

TEST_F(UpdateServerTest, host_characters)
{
    struct Case {
        const char* host;
        bool valid;
    } cases[] = {
        { "127.0.0.1", true },
        { "updates.example.org", true },
        { "127.0.0.1:8080", true },
        { "my-box", true },
        { "[::1]", true },
        { "[::1]:8080", true },
        { "[2001:db8::ffff:10.0.0.1]:80", true },
        { "https://updates.example.org:8443", true },
        { "https://[::1]", true },
        { "https://", false },
        { "http://host", false },
        { "", false },
        { nullptr, false },
        { "host/path", false },
        { "host name", false },
        { "user@host", false },
        { "host\r\nX-Injected: 1", false },
        { "host?q", false },
        { "[::1", false },
        { "[]", false },
        { "[::1]x", false },
        { "[::1]:", false },
        { "[::1]:80a", false },
        { "[fe80::1%eth0]", false },
        { "h\xC3\xA9te", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUpdateHost(c.host), c.valid) << (c.host ? c.host : "(null)");
}

TEST_F(UpdateServerTest, base_url_from_the_stored_host_or_the_environment)
{
    EXPECT_EQ(build(), "http://127.0.0.1/Vistaro/sw/");
    EXPECT_TRUE(ok);
    std::strcpy(gaszUpdateServerHost, "updates.example.org:8081");
    EXPECT_EQ(build(), "http://updates.example.org:8081/Vistaro/sw/");
    setenv("VISTARO_UPDATE_HOST", "", 1); // empty: no override
    EXPECT_EQ(build(), "http://updates.example.org:8081/Vistaro/sw/");
    setenv("VISTARO_UPDATE_HOST", "https://[::1]:8443", 1); // lists over TLS
    EXPECT_EQ(build(), "https://[::1]:8443/Vistaro/sw/");
    setenv("VISTARO_UPDATE_HOST", "127.0.0.1:9", 1);
    EXPECT_EQ(build(), "http://127.0.0.1:9/Vistaro/sw/");

    // The two-list constructors take the same base URL.
    CameraList active, inactive;
    EXPECT_STREQ(AddAlgorithm(&active, &inactive).getBaseURL(), "http://127.0.0.1:9/Vistaro/sw/");
    EXPECT_STREQ(ModifyAlgorithm(&active, &inactive).getBaseURL(), "http://127.0.0.1:9/Vistaro/sw/");
    EXPECT_STREQ(DeleteAlgorithm(&active, &inactive).getBaseURL(), "http://127.0.0.1:9/Vistaro/sw/");
}

TEST_F(UpdateServerTest, refused_hosts_and_overlong_urls_give_an_empty_buffer)
{
    setenv("VISTARO_UPDATE_HOST", "evil/../x\n", 1);
    EXPECT_EQ(build(), "");
    EXPECT_FALSE(ok);
    EXPECT_NE(logText().find("Update server host refused"), std::string::npos);
    EXPECT_EQ(logText().find("evil/../x\n"), std::string::npos); // no raw line break in the log

    unsetenv("VISTARO_UPDATE_HOST");
    std::string longHost(240, 'h');
    std::strcpy(gaszUpdateServerHost, longHost.c_str());
    EXPECT_EQ(build(), "");
    EXPECT_FALSE(ok);
    std::strcpy(gaszUpdateServerHost, "127.0.0.1");
    // Exactly fits: 28 characters and the NUL.
    EXPECT_EQ(build(29), "http://127.0.0.1/Vistaro/sw/");
    EXPECT_TRUE(ok);
    EXPECT_EQ(build(28), "");
    EXPECT_FALSE(ok);
}

} // namespace
