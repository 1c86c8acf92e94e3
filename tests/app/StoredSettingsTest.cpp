/*
 * Checks that settings survive the way from the globals into the preference store and back, and
 * what happens when the store is new, damaged, holds unusable values or is saved from several
 * threads. A hand-written list of rows ties stored names to the globals behind them, and the
 * broader tests walk it. loadPrefs and savePrefs move all settings at once, while a separate
 * PreferencesRoku reads or plants single values by their literal names. Several tests change a
 * global between saving and loading, so that a load that does nothing cannot pass.
 */
#include "TempSettings.h"

#include "app/Daylight.h"
#include "app/PrefKeys.h"
#include "app/Preferences.h"
#include "net/TlsTransport.h"
#include "platform/CascadeSettings.h"
#include "update/UpdateServer.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

// One stored setting and the globals behind it. Pointers that do not suit the type are null, and a
// string row has none at all, so loops test the type or the pointer before using one.
struct Row {
    const char* section;
    const char* key;
    PrefType type;
    std::atomic<int>* intVar; // Int: written from this
    std::atomic<int>* readInto; // Int: read back into this
    std::atomic<bool>* boolVar;
};

// For the usual case, where a number is read back into the variable it was written from.
Row intRow(const char* s, const char* k, std::atomic<int>& v) { return { s, k, PrefType::Int, &v, &v, nullptr }; }
Row boolRow(const char* s, const char* k, std::atomic<bool>& v) { return { s, k, PrefType::Bool, nullptr, nullptr, &v }; }

// The stored keys, written out here independently of the program's table.
std::vector<Row> storedKeys()
{
    // The order counts, because row i is compared with entry i of the program's table. The first
    // row is the exception that needs two pointers: it is written from the current camera and read
    // into the start index.
    return {
        { "Image Source", "Image Source Index", PrefType::Int, &iiCurrent, &giStartIndex, nullptr },
        { "Image Source", "HTTP Proxy Server", PrefType::String, nullptr, nullptr, nullptr },
        intRow("Image Source", "HTTP Proxy Server Port", giProxyPort),
        intRow("Update", "Change Interval", giDelaySeconds),
        boolRow("Update", "Update All Tiled Cameras At Once", bUpdateAllTiledCams),
        boolRow("Update", "Display Cameras at Startup", bSetWallpaperAtStartup),
        boolRow("Update", "Restrict Update Hours", bRestrictUpdateHours),
        boolRow("Update", "Update Start Time Set", bUpdateStartTimeSet),
        intRow("Update", "Update Start Time", iUpdateStartTime),
        boolRow("Update", "Update End Time Set", bUpdateEndTimeSet),
        intRow("Update", "Update End Time", iUpdateEndTime),
        boolRow("Options", "Change Camera With Each Update", bChangeCameraEachUpdate),
        boolRow("Options", "Show Camera Name", bShowCameraName),
        boolRow("Options", "Show Camera URL", bShowCameraURL),
        boolRow("Options", "Stretch Image To Fill Desktop", bStretchToDesktop),
        boolRow("Options", "Keep Aspect Ratio", bKeepAspectRatio),
        boolRow("Options", "Save Downloaded Images", bSaveDownloadedImages),
        boolRow("Options", "Confirm Updates", bConfirmUpdates),
        boolRow("Options", "Accept Add Updates", bAcceptUpdateAdds),
        boolRow("Options", "Accept Modify Updates", bAcceptUpdateModifies),
        boolRow("Options", "Accept Remove Updates", bAcceptUpdateRemoves),
        intRow("Options", "Camera Grid Width", giGridWidth),
        boolRow("Options", "Smooth Enlarged Images Contrast", bSmoothEnlargedImages),
        boolRow("Options", "Play Sound on Update", bPlaySoundOnUpdate),
        boolRow("Options", "Date In Filenames", bDatedFilenames),
        intRow("Options", "Image ID Number", giImageIDNumber),
        intRow("Tips", "Tip Index", giiTip),
        boolRow("Tips", "Show Tips", bShowTips),
    };
}

// A value for row i that differs from the initial one and from every other
// row, within the range that loading accepts.
int intValueFor(const Row& row, int i)
{
    // Loading accepts 1 to 4 for the grid, so 100 + i would be refused; 3 also differs from the
    // initial 1.
    if (row.intVar == &giGridWidth) return 3;
    // The row number keeps the values apart, so two keys mixed up would show: the change interval
    // in row 3 gets 103.
    return 100 + i;
}

class StoredSettings : public TempSettings { };

TEST_F(StoredSettings, program_table_matches_the_stored_keys_in_order)
{
    std::vector<Row> expected = storedKeys();
    auto table = prefKeys();
    // The program's table may be longer, as later settings follow these. ASSERT stops the test
    // before the loop could index past the end of a shorter one.
    ASSERT_GE(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_STREQ(table[i].section, expected[i].section);
        EXPECT_STREQ(table[i].key, expected[i].key);
        EXPECT_EQ(table[i].type, expected[i].type);
    }
}

TEST_F(StoredSettings, first_run_keeps_current_values_and_creates_the_section)
{
    // Everything is moved away from its initial value before the first load, so a load that put
    // defaults over the current values would be noticed.
    std::vector<Row> rows = storedKeys();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].type == PrefType::Int) *rows[i].readInto = intValueFor(rows[i], int(i));
        if (rows[i].type == PrefType::Bool) *rows[i].boolVar = !rows[i].boolVar->load();
    }
    // The proxy is the exception in this test: with nothing stored it is emptied instead of kept.
    std::strcpy(gaszProxy, "left over");
    std::vector<int> ints;
    std::vector<bool> bools;
    // Rows without a matching variable get 0 or false as filler, so that index i means the same
    // row in all three vectors.
    for (const Row& r : rows) {
        ints.push_back(r.readInto ? r.readInto->load() : 0);
        bools.push_back(r.boolVar ? r.boolVar->load() : false);
    }

    loadPrefs();

    ASSERT_NE(prefs, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        if (rows[i].readInto) {
            EXPECT_EQ(rows[i].readInto->load(), ints[i]);
        }
        if (rows[i].boolVar) {
            EXPECT_EQ(rows[i].boolVar->load(), bools[i]);
        }
    }
    EXPECT_STREQ(gaszProxy, "") << "a missing proxy means none";
    EXPECT_EQ(logText().find("Error creating preferences section"), std::string::npos);
    EXPECT_TRUE(CascadeSettings("net.vistaro.Vistaro").SectionExists());
}

TEST_F(StoredSettings, every_key_round_trips_under_its_name_and_type)
{
    loadPrefs();
    std::vector<Row> rows = storedKeys();
    std::vector<int> ints(rows.size());
    std::vector<bool> bools(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The value is recorded as it is set, because savePrefs reads the store back into the
        // globals and they are no independent record afterwards.
        if (rows[i].type == PrefType::Int) *rows[i].intVar = ints[i] = intValueFor(rows[i], int(i));
        if (rows[i].type == PrefType::Bool) *rows[i].boolVar = bools[i] = !rows[i].boolVar->load();
    }
    std::strcpy(gaszProxy, "proxy.invalid");

    savePrefs();

    // What is in the store, read by its literal names.
    PreferencesRoku store("Vistaro");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        // -12345 is both the starting value and the default passed to the getter, and no row uses
        // it. A missing key therefore cannot look like a stored 0.
        int stored = -12345;
        char text[256];
        switch (rows[i].type) {
        case PrefType::Int:
            store.getIntPref(rows[i].section, rows[i].key, -12345, &stored);
            EXPECT_EQ(stored, ints[i]);
            break;
        case PrefType::Bool:
            store.getIntPref(rows[i].section, rows[i].key, -12345, &stored);
            EXPECT_EQ(stored, bools[i] ? 1 : 0) << "booleans are stored as 0 and 1";
            break;
        case PrefType::String:
            store.getStringPref(rows[i].section, rows[i].key, "missing", text, sizeof text);
            EXPECT_STREQ(text, "proxy.invalid");
            break;
        }
    }

    // And back into the globals of a fresh process.
    resetGlobalsForTesting();
    loadPrefs();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        if (rows[i].type == PrefType::Int) {
            // For the first row this looks at the start index, although the value 100 was written
            // from the current camera.
            EXPECT_EQ(rows[i].readInto->load(), ints[i]);
        }
        if (rows[i].type == PrefType::Bool) {
            EXPECT_EQ(rows[i].boolVar->load(), bools[i]);
        }
    }
    EXPECT_STREQ(gaszProxy, "proxy.invalid");
}

TEST_F(StoredSettings, position_is_saved_from_current_camera_and_restored_as_start)
{
    loadPrefs();
    // The two differ on purpose: the 3 is not what gets stored, and it is replaced by 17 when
    // savePrefs reads the store back.
    giStartIndex = 3;
    iiCurrent = 17;
    savePrefs();
    EXPECT_EQ(giStartIndex.load(), 17) << "savePrefs reads the store back";
    EXPECT_NE(prefs, nullptr);

    resetGlobalsForTesting();
    loadPrefs();
    EXPECT_EQ(giStartIndex.load(), 17);
    EXPECT_EQ(iiCurrent.load(), 0) << "the position is only read into the start index";
}

TEST_F(StoredSettings, booleans_read_as_true_for_any_non_zero_integer)
{
    struct {
        int stored;
        bool expected;
    } cases[] = { { 5, true }, { 1, true }, { -1, true }, { 0, false } };
    for (auto c : cases) {
        SCOPED_TRACE(c.stored);
        {
            // The inner block ends the writer's life before loadPrefs reads the value.
            PreferencesRoku writer("Vistaro");
            writer.setIntPref("Tips", "Show Tips", c.stored);
        }
        // Starts from the opposite of the expected value, so the load has to change it.
        bShowTips = !c.expected;
        loadPrefs();
        EXPECT_EQ(bShowTips.load(), c.expected);

        // The same rule one level lower. The default passed is the wrong answer too, so the stored
        // value has to be found for this to pass.
        bool direct = !c.expected;
        prefs->getBoolPref("Tips", "Show Tips", !c.expected, &direct);
        EXPECT_EQ(direct, c.expected);
    }
}

TEST_F(StoredSettings, long_proxy_is_cut_to_the_buffer)
{
    std::string longText(300, 'p');
    {
        PreferencesRoku writer("Vistaro");
        writer.setStringPref("Image Source", "HTTP Proxy Server", longText.c_str());
    }
    loadPrefs();
    // 300 characters go in and the first 255 come back, which with the terminating zero makes 256.
    EXPECT_EQ(std::string(gaszProxy), longText.substr(0, 255));
}

TEST_F(StoredSettings, stored_values_out_of_range_keep_the_current_value)
{
    // Where stored and expected are equal the value is accepted, and otherwise it is refused. An
    // interval of 0 is valid, while -5 is not; the start index has no upper limit among these
    // rows, as 250 is taken.
    struct Case {
        const char* section;
        const char* key;
        std::atomic<int>* var;
        int stored;
        int expected; // current value is 2 for the grid, 30 delay, 0 start
    } cases[] = {
        { "Options", "Camera Grid Width", &giGridWidth, 0, 2 },
        { "Options", "Camera Grid Width", &giGridWidth, 5, 2 },
        { "Options", "Camera Grid Width", &giGridWidth, -1, 2 },
        { "Options", "Camera Grid Width", &giGridWidth, 4, 4 },
        { "Options", "Camera Grid Width", &giGridWidth, 1, 1 },
        { "Update", "Change Interval", &giDelaySeconds, -5, 30 },
        { "Update", "Change Interval", &giDelaySeconds, 0, 0 },
        { "Image Source", "Image Source Index", &giStartIndex, -3, 0 },
        { "Image Source", "Image Source Index", &giStartIndex, 250, 250 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        resetGlobalsForTesting();
        // 2 differs from the initial 1, so keeping the current width can be told from falling back
        // to the initial one.
        giGridWidth = 2;
        {
            PreferencesRoku writer("Vistaro");
            writer.setIntPref(c.section, c.key, c.stored);
        }
        loadPrefs();
        EXPECT_EQ(c.var->load(), c.expected);
        // A refused value has to be named in the log by its section and key.
        if (c.stored != c.expected) {
            EXPECT_NE(logText().find(std::string("Ignoring stored ") + c.section + "/" + c.key),
                      std::string::npos);
        }
    }
}

TEST_F(StoredSettings, update_server_host_is_stored_after_the_others)
{
    auto table = prefKeys();
    ASSERT_GE(table.size(), 31u); // later settings follow them
    // Index 28 comes right after the 28 rows of storedKeys, which end at 27. A setting inserted
    // before this point would shift these positions.
    EXPECT_STREQ(table[28].key, "Update Server Host");
    EXPECT_STREQ(table[29].key, "Minimum Camera Interval");
    EXPECT_STREQ(table[30].key, "Frozen After Seconds");

    // Kept so that the end of the test can put the host back.
    std::string initial = gaszUpdateServerHost;
    loadPrefs();
    EXPECT_EQ(std::string(gaszUpdateServerHost), initial) << "missing: the current host stays";

    std::strcpy(gaszUpdateServerHost, "[::1]:8080");
    savePrefs();
    std::strcpy(gaszUpdateServerHost, "changed");
    loadPrefs();
    EXPECT_STREQ(gaszUpdateServerHost, "[::1]:8080");

    // A stored host that would change the request is not taken.
    {
        PreferencesRoku writer("Vistaro");
        writer.setStringPref("Update", "Update Server Host", "evil/path?x");
    }
    loadPrefs();
    // The refused text leaves the host from the previous load in place, not the initial one.
    EXPECT_STREQ(gaszUpdateServerHost, "[::1]:8080");
    EXPECT_NE(logText().find("Ignoring stored Update/Update Server Host"), std::string::npos);
    std::strcpy(gaszUpdateServerHost, initial.c_str());
}

TEST_F(StoredSettings, full_pref_name_joins_section_and_key)
{
    // The same section/key form appears in the log messages about ignored values.
    EXPECT_STREQ(fullPrefName("Tips", "Tip Index").c_str(), "Tips/Tip Index");
    EXPECT_STREQ(fullPrefName("Options", "Show Camera Name").c_str(),
                 "Options/Show Camera Name");
}

// Three threads save ten times each, with values 0 to 9, 100 to 109 and 200 to 209. Which one is
// stored last is open, so no value is checked here; what counts is that the saves and the delete
// get through.
TEST_F(StoredSettings, concurrent_saves_and_final_delete_do_not_overlap)
{
    loadPrefs();
    std::vector<std::thread> savers;
    for (int t = 0; t < 3; ++t) {
        savers.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                iiCurrent = t * 100 + i;
                savePrefs();
            }
        });
    }
    // All savers are done before the delete, so prefs stays null until the save below.
    for (auto& s : savers)
        s.join();
    deletePrefs();
    EXPECT_EQ(prefs, nullptr);

    // A save after the store was deleted (console after shutdown) still works.
    iiCurrent = 7;
    savePrefs();
    // The start index can become 7 just by way of the store, so the save must have opened it again
    // by itself.
    EXPECT_EQ(giStartIndex.load(), 7);
}

TEST_F(StoredSettings, corrupt_database_is_logged_and_defaults_are_used)
{
    {
        // Writes 512 times 32 bytes, 16384 in all, where the database is expected. The block
        // closes the stream, so the junk is on disk before the load.
        std::ofstream junk(dbPath, std::ios::binary);
        for (int i = 0; i < 512; ++i)
            junk << "this is not a settings database ";
    }
    giGridWidth = 2;
    loadPrefs();
    // The object exists even though its section could not be created, so code using prefs does not
    // meet a null pointer here.
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(giGridWidth.load(), 2);
    EXPECT_EQ(giDelaySeconds.load(), 30);
    EXPECT_NE(logText().find("Error creating preferences section"), std::string::npos);

    // Saving fails, and the settings in use are not replaced by anything.
    giGridWidth = 3;
    iiCurrent = 11;
    savePrefs();
    // A successful save ends by reading the store back; after a failed one the width has to stay
    // 3.
    EXPECT_EQ(giGridWidth.load(), 3);
    EXPECT_NE(logText().find("Error saving preferences"), std::string::npos);
}

} // namespace

// Stands after the unnamed namespace, whose StoredSettings can still be used in the rest of the
// file. It saves without a load before it, so savePrefs has to open the store itself.
TEST_F(StoredSettings, trusted_ca_file_is_stored)
{
    std::string initial = gaszTrustedCaFile;
    std::strcpy(gaszTrustedCaFile, "/etc/vistaro/home-ca.pem");
    savePrefs();
    std::strcpy(gaszTrustedCaFile, "changed");
    loadPrefs();
    EXPECT_STREQ(gaszTrustedCaFile, "/etc/vistaro/home-ca.pem");
    std::strcpy(gaszTrustedCaFile, initial.c_str());
}

TEST_F(StoredSettings, daylight_rotation_is_stored_and_a_bad_time_is_not_taken)
{
    // Puts the daylight settings at their defaults, whatever ran before, so that the check for
    // "off" holds.
    resetDaylightSettings();
    EXPECT_FALSE(bDaylight.load()) << "off by default";
    bDaylight = true;
    std::string error;
    ASSERT_TRUE(setDaylightHours("06:30-20:15", &error)) << error;
    savePrefs();
    resetDaylightSettings();
    loadPrefs();
    EXPECT_TRUE(bDaylight.load());
    EXPECT_EQ(daylightHoursText(), "06:30-20:15");

    {
        PreferencesRoku writer("Vistaro");
        // Times are stored as hours times 100 plus minutes, so 06:30 is 630. 2575 would be hour 25
        // and minute 75, both outside a day, and the load keeps the 630 from before.
        writer.setIntPref("Options", "Daylight Start Time", 2575);
    }
    loadPrefs();
    EXPECT_EQ(giDaylightStart.load(), 630);
    EXPECT_NE(logText().find("Ignoring stored Options/Daylight Start Time 2575"), std::string::npos);
    // Switches the rotation off again for the tests that follow in this process.
    resetDaylightSettings();
}
