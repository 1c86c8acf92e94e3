#include "core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log::resetForTesting();
        dir = fs::temp_directory_path() / ("vistaro-log-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        Log::resetForTesting();
        fs::current_path(old);
        fs::remove_all(dir);
    }
    fs::path dir, old;
};

TEST_F(LogTest, line_is_ctime_stamp_colon_message)
{
    Log::setDestination("x.log");
    Log::write("Vistaro starting");
    Log::write("");
    std::string text = slurp("x.log");
    std::regex line(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}: Vistaro starting\n)"
                    R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}: \n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, no_destination_falls_back_to_default_log)
{
    Log::write("first");
    EXPECT_NE(slurp("default.log").find(": first\n"), std::string::npos);
}

TEST_F(LogTest, second_destination_closes_first_and_appends)
{
    {
        std::ofstream("b.log") << "kept\n";
    }
    Log::setDestination("a.log");
    Log::write("one");
    Log::setDestination("b.log");
    Log::write("two");
    EXPECT_EQ(slurp("a.log").find("two"), std::string::npos);
    std::string b = slurp("b.log");
    EXPECT_EQ(b.rfind("kept\n", 0), 0u) << "existing log must be appended to";
    EXPECT_NE(b.find(": two\n"), std::string::npos);
}

TEST_F(LogTest, disabled_log_touches_nothing)
{
    Log::setDestination("vx.log");
    Log::disable();
    auto before = fs::last_write_time("vx.log");
    Log::write("ignored");
    EXPECT_EQ(fs::file_size("vx.log"), 0u);
    EXPECT_EQ(fs::last_write_time("vx.log"), before);
    EXPECT_FALSE(fs::exists("default.log"));
}

TEST_F(LogTest, unopenable_destination_falls_back_on_next_write)
{
    Log::setDestination("no/such/dir/x.log");
    EXPECT_EQ(Log::pfLog, nullptr);
    Log::write("after");
    EXPECT_NE(slurp("default.log").find(": after\n"), std::string::npos);
}

} // namespace
