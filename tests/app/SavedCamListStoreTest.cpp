/*
 * Writes saved camera lists to a settings store, restores them into fresh lists and compares
 * entries, raw keys and printed lines. Most tests go through writeInPreferences and
 * readFromPreferences directly; one goes through savePrefs, and some plant keys by hand to show
 * what a restore accepts. Entries lie under numbered keys from 0 up, and a restore reads them in
 * that order until a file name is missing or 16 are read. New entries go in at index 0, so the
 * tests append the highest number first.
 */
#include "TempSettings.h"

#include "app/Preferences.h"
#include "catalogue/SavedCamList.h"

#include <cstdio>
#include <string>

namespace {

class SavedCamListStore : public TempSettings {
protected:
    // Reads one raw key. The default "<missing>" tells an absent key from one stored empty, and
    // 300 bytes leave room for the longest field used here, 255 characters.
    std::string stored(const char* section, const std::string& key)
    {
        char text[300];
        store().getStringPref(section, key.c_str(), "<missing>", text, sizeof text);
        return text;
    }
    PreferencesRoku& store()
    {
        // Opened on first use and then kept, so the writes and reads of a test share one object.
        // In the savePrefs test that first use comes after the save.
        if (!store_) store_ = std::make_unique<PreferencesRoku>("Vistaro");
        return *store_;
    }
    // Restores into a fresh list; returns what it printed.
    std::string restore(SavedCamList& list)
    {
        testing::internal::CaptureStdout();
        list.readFromPreferences(&store());
        return testing::internal::GetCapturedStdout();
    }
    // Leaves entry i at index i: for n = 3 it appends 2, 1, 0, and each append pushes the earlier
    // ones back by one.
    void addEntries(SavedCamList& list, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            std::string d = "cam " + std::to_string(i), f = fileName(i),
                        u = "http://127.0.0.1/" + std::to_string(i) + ".jpg";
            list.appendEntry(d.c_str(), f.c_str(), u.c_str());
        }
    }
    static std::string fileName(int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "tmp.%04d.img", i);
        return name;
    }
    std::unique_ptr<PreferencesRoku> store_;
};

TEST_F(SavedCamListStore, two_entries_round_trip_with_their_output_lines)
{
    SavedCamList list;
    list.setSaveDownloadedImages(true);
    addEntries(list, 2);
    list.writeInPreferences(&store());

    EXPECT_EQ(stored("Camera Files", "CameraFileName0"), "tmp.0000.img");
    EXPECT_EQ(stored("Camera Files", "CameraName1"), "cam 1");
    EXPECT_EQ(stored("Camera Files", "CameraURL1"), "http://127.0.0.1/1.jpg");
    // The first key past the end must be absent, because that is what ends a restore.
    EXPECT_EQ(stored("Camera Files", "CameraFileName2"), "<missing>");
    EXPECT_EQ(stored("Options", "Save Downloaded Images"), "1") << "the flag is stored as text";

    SavedCamList back;
    EXPECT_EQ(restore(back),
              "restoring preference for camera tmp.0000.img/cam 0/http://127.0.0.1/0.jpg\n"
              "restoring preference for camera tmp.0001.img/cam 1/http://127.0.0.1/1.jpg\n"
              "Saved camera count=2\n");
    ASSERT_EQ(back.size(), 2);
    EXPECT_STREQ(back.getFilename(1), "tmp.0001.img");
    EXPECT_STREQ(back.getDescription(1), "cam 1");
    EXPECT_STREQ(back.getURL(1), "http://127.0.0.1/1.jpg");
    // An index equal to the size gives an empty string, not a null pointer.
    EXPECT_STREQ(back.getFilename(2), "");
    EXPECT_TRUE(back.getSaveDownloadedImages());
}

// A list that shrank (a camera removed) is restored as it is now, not with
// the entries stored when it was longer.
TEST_F(SavedCamListStore, a_shorter_list_is_restored_without_the_older_entries)
{
    SavedCamList list;
    list.setSaveDownloadedImages(true);
    addEntries(list, 4);
    list.writeInPreferences(&store());
    // Removing 1 and 3 of 0 to 3 closes the gap, so "cam 2" moves to index 1. The second write
    // must also drop the keys of indexes 2 and 3: if they stayed, the restore would give cam 0, 2,
    // 2, 3.
    ASSERT_EQ(list.removeEntriesFor("http://127.0.0.1/1.jpg"), 1);
    ASSERT_EQ(list.removeEntriesFor("http://127.0.0.1/3.jpg"), 1);
    list.writeInPreferences(&store());
    SavedCamList back;
    restore(back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_STREQ(back.getDescription(0), "cam 0");
    EXPECT_STREQ(back.getDescription(1), "cam 2");
}

TEST_F(SavedCamListStore, saving_flag_reads_back_from_text_and_defaults_to_on)
{
    SavedCamList empty;
    restore(empty);
    EXPECT_TRUE(empty.getSaveDownloadedImages()) << "no key: saving on";

    SavedCamList off;
    off.setSaveDownloadedImages(false);
    off.writeInPreferences(&store());
    EXPECT_EQ(stored("Options", "Save Downloaded Images"), "0");
    SavedCamList back;
    // Set to the opposite of the stored value, so that the false below can only come from the
    // store.
    back.setSaveDownloadedImages(true);
    EXPECT_EQ(restore(back), "Saved camera count=0\n");
    EXPECT_FALSE(back.getSaveDownloadedImages());
    EXPECT_EQ(back.size(), 0);
}

TEST_F(SavedCamListStore, gap_in_file_names_ends_the_list)
{
    SavedCamList list;
    addEntries(list, 5);
    list.writeInPreferences(&store());
    // Entries 0 to 4 are stored and 5 is absent, so the restore stops there and never reaches 7.
    store().setStringPref("Camera Files", "CameraFileName7", "after.the.gap");

    SavedCamList back;
    std::string out = restore(back);
    EXPECT_EQ(back.size(), 5);
    EXPECT_NE(out.find("Saved camera count=5\n"), std::string::npos);
    EXPECT_EQ(out.find("after.the.gap"), std::string::npos);
}

TEST_F(SavedCamListStore, full_list_of_longest_fields_round_trips_whole)
{
    SavedCamList list;
    for (int i = 15; i >= 0; --i) {
        // Always 255 characters: 4 for "tmp.", 227 zeros, 4 digits (1000 to 1015) and 20 for the
        // rest. Adding 1000 keeps the number at four digits for every i.
        std::string file = "tmp." + std::string(227, '0') + std::to_string(i + 1000) + ".1222.0910031234.img";
        ASSERT_EQ(file.size(), 255u);
        // A different letter for each entry, and lower against upper case, so that swapped entries
        // or fields show up.
        std::string name(255, char('a' + i)), url(255, char('A' + i));
        list.appendEntry(name.c_str(), file.c_str(), url.c_str());
    }
    list.writeInPreferences(&store());

    SavedCamList back;
    std::string out = restore(back);
    EXPECT_EQ(out.find("Saved camera count"), std::string::npos) << "no count line when all 16 are there";
    ASSERT_EQ(back.size(), 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(back.getFilename(i), list.getFilename(i));
        EXPECT_STREQ(back.getDescription(i), list.getDescription(i));
        EXPECT_STREQ(back.getURL(i), list.getURL(i));
    }
}

TEST_F(SavedCamListStore, save_writes_the_list_after_the_settings)
{
    SavedCamList list;
    list.setSaveDownloadedImages(false);
    addEntries(list, 3);
    // savePrefs reaches the list through this global. It points at a local, so it is cleared again
    // before the list goes out of scope.
    pSavedCams = &list;
    bSaveDownloadedImages = true;
    loadPrefs();
    savePrefs();
    pSavedCams = nullptr;

    // The list's own flag, written last, is what the store holds.
    EXPECT_EQ(stored("Options", "Save Downloaded Images"), "0");
    EXPECT_FALSE(bSaveDownloadedImages.load()) << "read back after the save";
    SavedCamList back;
    restore(back);
    EXPECT_EQ(back.size(), 3);
    EXPECT_STREQ(back.getFilename(2), "tmp.0002.img");
}

} // namespace

namespace {

// The store is outside input: an entry naming any other file than one of our
// own downloads in the working directory is dropped on restore, so that the
// list never deletes it later.
TEST_F(SavedCamListStore, only_our_own_download_names_are_restored)
{
    // Three of these pass: indexes 0, 6 and 9. The number needs at least four digits ("tmp.12.img"
    // fails, "tmp.123456.img" passes), and the longer form needs ten digits in its last group,
    // where index 7 has six. A directory part or anything after ".img" also rules a name out.
    const char* names[] = {
        "tmp.0001.img",
        "/home/user/anything",
        "../tmp.0002.img",
        "sub/tmp.0003.img",
        "tmp.0004.img.bak",
        "tmp.12.img",
        "tmp.0005.1222.0910031234.img",
        "tmp.0006.1222.091003.img",
        "image.dat",
        "tmp.123456.img",
    };
    int i = 0;
    for (const char* name : names) {
        std::string key = std::to_string(i++);
        // Name and URL are filled in for each entry, so that the file name alone decides whether
        // it is kept.
        store().setStringPref("Camera Files", ("CameraFileName" + key).c_str(), name);
        store().setStringPref("Camera Files", ("CameraName" + key).c_str(), ("cam " + key).c_str());
        store().setStringPref("Camera Files", ("CameraURL" + key).c_str(), "http://127.0.0.1/x.jpg");
    }
    SavedCamList back;
    std::string out = restore(back);
    // Unlike a missing file name, a rejected one does not end the list: reading goes on and the
    // kept entries close up, so stored entry 6 lands at index 1 and 9 at index 2.
    ASSERT_EQ(back.size(), 3) << out;
    EXPECT_STREQ(back.getFilename(0), "tmp.0001.img");
    EXPECT_STREQ(back.getDescription(0), "cam 0");
    EXPECT_STREQ(back.getFilename(1), "tmp.0005.1222.0910031234.img");
    EXPECT_STREQ(back.getDescription(1), "cam 6");
    EXPECT_STREQ(back.getFilename(2), "tmp.123456.img");
    EXPECT_STREQ(back.getFilename(3), "");
    EXPECT_EQ(out.find("/home/user/anything"), std::string::npos);
    EXPECT_NE(out.find("Saved camera count=3\n"), std::string::npos);
}

} // namespace
