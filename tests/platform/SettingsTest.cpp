// The settings store on SQLite: values survive, groups of writes are
// all-or-nothing, and a broken store degrades to defaults.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "PlatformTestSupport.h"

namespace {

// Runs CascadeSettings against a real database file in a fresh temporary directory for each test.
// SetUp names that file in VISTARO_SETTINGS_DB before the test body builds a store, so a store
// needs only its section name. Persistence is checked by letting one store go out of scope and
// reading through a second one on the same file. The later tests swap in a garbage file, a path in
// a missing directory, or no override at all.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = dir.file("settings.db");
        setenv("VISTARO_SETTINGS_DB", db.c_str(), 1);
    }
    // Points away from the temporary database, so a store built after this test does not open it
    // by accident.
    void TearDown() override { setenv("VISTARO_SETTINGS_DB", "/nonexistent-dir/settings.db", 1); }
    TempDir dir;
    std::string db;
};

TEST_F(SettingsTest, values_round_trip_across_objects)
{
    {
        CascadeSettings store("com.example.Vistaro");
        ASSERT_TRUE(store.IsUsable());
        EXPECT_FALSE(store.SectionExists());
        EXPECT_TRUE(store.CreateSection());
        EXPECT_TRUE(store.SectionExists());
        // Non-ASCII bytes, quotes and a semicolon must come back byte for byte, which fails if the
        // value is ever spliced into the SQL text.
        EXPECT_TRUE(store.WriteStringValue("Options/Name", "caf\xc3\xa9 'quoted'; DROP TABLE settings;--"));
        EXPECT_TRUE(store.WriteIntegerValue("Update/Change Interval", -30));
        EXPECT_TRUE(store.WriteStringValue("Options/Save Downloaded Images", "1"));
        EXPECT_TRUE(store.WriteIntegerValue("Update/Change Interval", 45)); // replaces
    }
    CascadeSettings store("com.example.Vistaro");
    EXPECT_TRUE(store.SectionExists());
    CascadeString text;
    ASSERT_TRUE(store.ReadStringValue("Options/Name", text));
    EXPECT_STREQ(text.c_str(), "caf\xc3\xa9 'quoted'; DROP TABLE settings;--");
    long number = 0;
    ASSERT_TRUE(store.ReadIntegerValue("Update/Change Interval", number));
    EXPECT_EQ(number, 45);
    // Decimal text reads as an integer, and an integer as its text.
    ASSERT_TRUE(store.ReadIntegerValue("Options/Save Downloaded Images", number));
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(store.ReadStringValue("Update/Change Interval", text));
    EXPECT_STREQ(text.c_str(), "45");

    // Missing names and other sections leave the caller's value alone.
    number = 7;
    EXPECT_FALSE(store.ReadIntegerValue("Options/Missing", number));
    EXPECT_EQ(number, 7);
    // Same file, different section: the name written above must not be visible from here.
    CascadeSettings other("com.example.Other");
    EXPECT_FALSE(other.SectionExists());
    EXPECT_FALSE(other.ReadStringValue("Options/Name", text));
}

TEST_F(SettingsTest, only_whole_decimal_text_reads_as_integer)
{
    CascadeSettings store("s");
    struct Case {
        const char* text;
        bool ok;
        long value;
    };
    // Blanks around a number are accepted, trailing letters are not. The last text has 20 digits,
    // more than a 64-bit long can hold (19 digits at most), and must be refused rather than
    // clamped.
    const Case cases[] = { { "12", true, 12 }, { "-5", true, -5 }, { " 8 ", true, 8 }, { "0", true, 0 }, { "", false, 0 }, { "12abc", false, 0 }, { "abc", false, 0 }, { "99999999999999999999", false, 0 } };
    for (const Case& c : cases) {
        ASSERT_TRUE(store.WriteStringValue("v", c.text));
        long value = -1;
        EXPECT_EQ(store.ReadIntegerValue("v", value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(SettingsTest, a_group_of_writes_is_all_or_nothing)
{
    {
        CascadeSettings store("s");
        ASSERT_TRUE(store.WriteIntegerValue("a", 1));
        ASSERT_TRUE(store.BeginTransaction());
        // The refused call must leave the open group intact: the two writes and the commit after
        // it still take effect.
        EXPECT_FALSE(store.BeginTransaction()); // no nesting
        store.WriteIntegerValue("a", 2);
        store.WriteIntegerValue("b", 2);
        ASSERT_TRUE(store.CommitTransaction());
        EXPECT_FALSE(store.CommitTransaction());

        ASSERT_TRUE(store.BeginTransaction());
        store.WriteIntegerValue("a", 3);
        ASSERT_TRUE(store.RollbackTransaction());

        ASSERT_TRUE(store.BeginTransaction());
        store.WriteIntegerValue("b", 4);
        // Destroyed mid-group, as in a crash between writes: dropped.
    }
    CascadeSettings store("s");
    long a = 0, b = 0;
    ASSERT_TRUE(store.ReadIntegerValue("a", a));
    ASSERT_TRUE(store.ReadIntegerValue("b", b));
    // a goes 1, then 2 (committed), then 3 (rolled back), so 2 remains. b goes 2 (committed), then
    // 4, which is lost with the destroyed store.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

TEST_F(SettingsTest, corrupt_store_reads_defaults_and_refuses_writes)
{
    {
        std::ofstream garbage(db);
        for (int i = 0; i < 200; ++i)
            garbage << "this is not a database ";
    }
    CascadeSettings store("s");
    EXPECT_FALSE(store.IsUsable());
    EXPECT_FALSE(store.SectionExists());
    EXPECT_FALSE(store.CreateSection());
    EXPECT_FALSE(store.WriteIntegerValue("a", 1));
    EXPECT_FALSE(store.BeginTransaction());
    long value = 11;
    EXPECT_FALSE(store.ReadIntegerValue("a", value));
    EXPECT_EQ(value, 11);
    // The user's file is left as it was.
    struct stat st;
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    // The garbage phrase is 23 characters, written 200 times: 4600 bytes. A store that recreated
    // or extended the file would change the size.
    EXPECT_EQ(st.st_size, 200 * 23);
}

TEST_F(SettingsTest, unopenable_store_degrades_the_same_way)
{
    // Replaces the path from SetUp, so this store has no directory to create its file in.
    setenv("VISTARO_SETTINGS_DB", "/nonexistent-dir/deeper/settings.db", 1);
    CascadeSettings store("s");
    EXPECT_FALSE(store.IsUsable());
    EXPECT_FALSE(store.WriteStringValue("a", "b"));
}

TEST_F(SettingsTest, default_location_is_private_under_xdg_config_home)
{
    unsetenv("VISTARO_SETTINGS_DB");
    std::string config = dir.file("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(CascadeSettings::DatabasePath(), config + "/vistaro/settings.db");
    {
        // The test makes neither config nor vistaro itself, so a successful write shows that the
        // store creates the missing directories.
        CascadeSettings store("s");
        EXPECT_TRUE(store.WriteIntegerValue("a", 1));
    }
    struct stat st;
    ASSERT_EQ(stat((config + "/vistaro").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; what is left must give access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
