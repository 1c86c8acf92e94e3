#include "catalogue/SavedCamList.h"
#include "tests/catalogue/FileBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SavedCamListTest : public ::testing::Test {
protected:
    // Downloads live in the working directory, named by plain names.
    void SetUp() override
    {
        ASSERT_NE(getcwd(m_saved, sizeof m_saved), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(m_saved), 0); }

    // Appends entry k: description "cam k", file "tmp.000k.img" (created), URL "http://k/".
    void append(SavedCamList& list, int k)
    {
        std::string file = fileOf(k);
        spit(file, "image");
        list.appendEntry(("cam " + std::to_string(k)).c_str(), file.c_str(), ("http://" + std::to_string(k) + "/").c_str());
    }
    static std::string fileOf(int k)
    {
        char name[32];
        std::snprintf(name, sizeof name, "tmp.%04d.img", k);
        return name;
    }

    TempDir dir { "vistaro-cat" };

private:
    char m_saved[4096];
};

TEST_F(SavedCamListTest, newest_first)
{
    SavedCamList list;
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(list.getSaveDownloadedImages());
    EXPECT_STREQ(list.getURL(0), "");
    append(list, 1);
    EXPECT_EQ(list.size(), 1);
    EXPECT_STREQ(list.getDescription(0), "cam 1");
    EXPECT_EQ(list.getFilename(0), fileOf(1));
    EXPECT_STREQ(list.getURL(0), "http://1/");
    append(list, 2);
    EXPECT_EQ(list.size(), 2);
    EXPECT_STREQ(list.getDescription(0), "cam 2");
    EXPECT_STREQ(list.getDescription(1), "cam 1");
    EXPECT_STREQ(list.getURL(1), "http://1/");
}

TEST_F(SavedCamListTest, seventeenth_append_drops_the_oldest_and_deletes_its_file_unless_saving)
{
    for (bool saving : { false, true }) {
        SavedCamList list;
        list.setSaveDownloadedImages(saving);
        for (int k = 0; k < 17; k++)
            append(list, k);
        EXPECT_EQ(list.size(), 16);
        EXPECT_STREQ(list.getDescription(0), "cam 16");
        EXPECT_STREQ(list.getDescription(15), "cam 1");
        EXPECT_EQ(fs::exists(fileOf(0)), saving) << "saving " << saving;
        EXPECT_TRUE(fs::exists(fileOf(1)));
        for (int k = 17; k < 40; k++)
            append(list, k);
        EXPECT_EQ(list.size(), 16);
        EXPECT_STREQ(list.getURL(15), "http://24/");
        EXPECT_EQ(fs::exists(fileOf(23)), saving);
        EXPECT_TRUE(fs::exists(fileOf(24)));
    }
}

TEST_F(SavedCamListTest, a_file_still_named_is_not_deleted)
{
    SavedCamList list;
    std::string shared = "tmp.9000.img";
    spit(shared, "image");
    // Named by the new entry.
    list.appendEntry("first", shared.c_str(), "http://a/");
    for (int k = 1; k < 16; k++)
        append(list, k);
    list.appendEntry("again", shared.c_str(), "http://a/");
    EXPECT_TRUE(fs::exists(shared));
    // Named by an entry that stays: entry 15 is now "cam 1"; give its file to entry 3 too.
    list.appendEntry("dup", fileOf(2).c_str(), "http://dup/");
    EXPECT_FALSE(fs::exists(fileOf(1)));
    EXPECT_TRUE(fs::exists(fileOf(2)));
    // Entry 15 names file 2, and so does entry 0, which stays.
    list.appendEntry("next", fileOf(99).c_str(), "http://99/");
    EXPECT_TRUE(fs::exists(fileOf(2)));
    EXPECT_EQ(list.size(), 16);
}

// An entry that drops out is deleted only when it names one of our own
// downloads in the working directory.
TEST_F(SavedCamListTest, only_our_own_downloads_are_deleted)
{
    TempDir elsewhere { "vistaro-precious" };
    const std::string precious[] = { elsewhere.file("anything"), elsewhere.file("tmp.0001.img"), "./tmp.0002.img",
                                     "notes.txt", "image.dat" };
    ASSERT_EQ(mkdir("sub", 0755), 0);
    spit("sub/tmp.0003.img", "image");
    for (const std::string& name : precious)
        spit(name, "keep me");
    SavedCamList list;
    for (const std::string& name : precious)
        list.appendEntry("x", name.c_str(), "u");
    list.appendEntry("x", "sub/tmp.0003.img", "u");
    for (int k = 100; k < 116; k++)
        append(list, k);
    for (const std::string& name : precious)
        EXPECT_EQ(slurp(name), "keep me") << name;
    EXPECT_TRUE(fs::exists("sub/tmp.0003.img"));
    // A download of our own still goes when it drops out.
    append(list, 116);
    EXPECT_FALSE(fs::exists(fileOf(100)));
}

// A camera leaving the catalogue takes its entries out of the grid; the
// others keep their order, and its files go unless saving is on or
// another entry still names them.
TEST_F(SavedCamListTest, removing_a_cameras_entries_keeps_the_others_in_order)
{
    for (bool saving : { false, true }) {
        SavedCamList list;
        list.setSaveDownloadedImages(saving);
        append(list, 1);
        append(list, 2);
        append(list, 1);
        append(list, 3);
        // Camera 4 shares camera 2's file: it stays while named.
        list.appendEntry("cam 4", fileOf(2).c_str(), "http://4/");
        EXPECT_EQ(list.removeEntriesFor("http://1/"), 2);
        ASSERT_EQ(list.size(), 3);
        EXPECT_STREQ(list.getDescription(0), "cam 4");
        EXPECT_STREQ(list.getDescription(1), "cam 3");
        EXPECT_STREQ(list.getDescription(2), "cam 2");
        EXPECT_STREQ(list.getURL(3), "");
        EXPECT_EQ(fs::exists(fileOf(1)), saving);
        EXPECT_EQ(list.removeEntriesFor("http://2/"), 1);
        EXPECT_TRUE(fs::exists(fileOf(2))) << "still named by camera 4";
        EXPECT_EQ(list.removeEntriesFor("http://none/"), 0);
        EXPECT_EQ(list.size(), 2);
    }
}

TEST_F(SavedCamListTest, long_texts_are_cut_to_the_slot)
{
    SavedCamList list;
    std::string url = "http://" + std::string(600, 'u');
    std::string name(300, 'n');
    list.appendEntry(name.c_str(), "f", url.c_str());
    list.appendEntry(nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(list.getURL(1)), url.substr(0, 255));
    EXPECT_EQ(std::string(list.getDescription(1)), name.substr(0, 255));
    EXPECT_STREQ(list.getURL(0), "");
    EXPECT_STREQ(list.getFilename(16), "");
    EXPECT_STREQ(list.getFilename(-1), "");
}

TEST_F(SavedCamListTest, snapshot_has_empty_slots_beyond_the_count)
{
    SavedCamList list;
    list.setSaveDownloadedImages(true);
    for (int k = 0; k < 3; k++)
        append(list, k);
    SavedCamList snap(&list);
    EXPECT_EQ(snap.size(), 3);
    EXPECT_TRUE(snap.getSaveDownloadedImages());
    EXPECT_STREQ(snap.getDescription(0), "cam 2");
    EXPECT_STREQ(snap.getDescription(2), "cam 0");
    for (int i = 3; i < 16; i++) {
        EXPECT_STREQ(snap.getURL(i), "");
        EXPECT_STREQ(snap.getFilename(i), "");
        EXPECT_STREQ(snap.getDescription(i), "");
    }
    // The snapshot does not follow later appends.
    append(list, 3);
    EXPECT_STREQ(snap.getDescription(0), "cam 2");
}

} // namespace
