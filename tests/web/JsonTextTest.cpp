#include "web/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(JsonText, strings_read_back_as_they_were_and_bad_bytes_as_replacement_characters)
{
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        { "plain", true },
        { "", true },
        { "quote \" and backslash \\", true },
        { "line\nfeed\ttab\rreturn\x01\x1f", true },
        { "Zürich Hauptbahnhof · 東京 · 🌊", true },
        { std::string("nul \0 inside", 12), true },
        { "bad \xff byte", false },
        { "cut \xe2\x82", false },
        { "overlong \xc0\xaf slash", false },
        { "surrogate \xed\xa0\x80 half", false },
        { "past \xf4\x90\x80\x80 range", false },
    };
    for (const Case& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        // The parser checks the UTF-8 too: a reply it takes is valid.
        nlohmann::json parsed = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        if (c.utf8)
            EXPECT_EQ(parsed.get<std::string>(), c.text);
        else
            EXPECT_NE(parsed.get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << c.text;
    }
}

TEST(JsonText, numbers)
{
    std::string out;
    appendJsonInt(out, 0, true);
    out += ' ';
    appendJsonInt(out, 0);
    out += ' ';
    appendJsonInt(out, -1234567890123);
    out += ' ';
    appendJsonDouble(out, -4.25);
    out += ' ';
    appendJsonDouble(out, 0.1);
    out += ' ';
    appendJsonDouble(out, 1.0 / 0.0);
    EXPECT_EQ(out, "null 0 -1234567890123 -4.25 0.1 null");
}
