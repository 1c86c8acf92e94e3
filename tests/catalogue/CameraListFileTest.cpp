/*
 * Checks how CameraList reads and writes its catalogue file, using real files in a temporary
 * directory. The format is a version line, then four lines for each camera: name, URL, page URL
 * and longitude. The reading tests put chosen bytes in a file, read them and check the list, often
 * through rows(); the writing tests compare the bytes that come out. read() and write() give 0 for
 * success and 1 for failure, while lastRead() tells how much of the file was taken.
 */
#include "catalogue/CameraList.h"
#include "tests/catalogue/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Equality is member by member, so longitudes compare as floats: -0 matches 0, and a NaN would
// match nothing, not even itself.
struct Row {
    std::string name, url, page;
    float longitude;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const CameraList& list)
{
    std::vector<Row> out;
    for (unsigned int i = 0; i < list.getSize(); i++) {
        Camera* c = list.getCameraAt(i);
        out.push_back({ c->getName(), c->getURL(), c->getPageURL(), c->getLongitude() });
    }
    return out;
}

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of Row.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.name << ", " << r.url << ", " << r.page << ", " << r.longitude << "}";
}

class CameraListFile : public ::testing::Test {
protected:
    // Writes bytes to a file and reads it into a fresh list.
    int readBytes(const std::string& bytes, CameraList& list)
    {
        // The same file name serves every call and spit truncates it, so a later call replaces the
        // earlier bytes.
        std::string path = dir.file("list.dat");
        spit(path, bytes);
        return list.read(path.c_str());
    }

    TempDir dir { "vistaro-cat" };
};

TEST_F(CameraListFile, round_trip_keeps_text_and_writes_six_decimals)
{
    CameraList list;
    Camera_Error_Code err;
    list.addCamera(new Camera("Golden Gate", "http://cams.example/gg.jpg?size=large&t=1", "http://cams.example/",
                              -122.42f, &err));
    list.addCamera(new Camera("Z\xC3\xBCrich See", "http://zh.example/cam.jpg", "", 8.54f, &err));
    list.addCamera(new Camera("", "", "http://only-page/", 0.0f, &err));
    std::string path = dir.file("image.dat");
    ASSERT_EQ(list.write(path.c_str()), 0);

    // -122.42 has no exact float; the nearest one prints as -122.419998. The empty name is written
    // as CR LF because a bare LF in the name's place ends the list, while empty URLs can be bare
    // LF lines inside a record.
    EXPECT_EQ(slurp(path), "1.000000\n"
                           "Golden Gate\nhttp://cams.example/gg.jpg?size=large&t=1\nhttp://cams.example/\n-122.419998\n"
                           "Z\xC3\xBCrich See\nhttp://zh.example/cam.jpg\n\n8.540000\n"
                           "\r\n\nhttp://only-page/\n0.000000\n"); // an empty name must not end the list

    // Reading strips the CR again, so the third camera comes back with an empty name, and six
    // decimals are enough to recover these three longitudes exactly.
    CameraList back(path.c_str());
    EXPECT_EQ(rows(back), rows(list));
    // Nothing but the list itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(CameraListFile, empty_list_writes_only_the_version_line)
{
    std::string path = dir.file("image.dat");
    // Starts from a longer file, so that bytes left over from it would show.
    spit(path, "old contents that must go\n");
    ASSERT_EQ(CameraList().write(path.c_str()), 0);
    EXPECT_EQ(slurp(path), "1.000000\n");
}

TEST_F(CameraListFile, version_line)
{
    // The record is valid, so the version line alone decides. It is taken as a number: 1, 1.0 and
    // 1.000000 all pass, and a leading space or a CR does no harm.
    const char* record = "Cam\nhttp://u/\nhttp://p/\n1.5\n";
    struct Case {
        std::string version;
        int result;
        unsigned int cameras;
    } cases[] = {
        { "1\n", 0, 1 },
        { "1.0\n", 0, 1 },
        { "1.000000\n", 0, 1 },
        { "1.000000\r\n", 0, 1 },
        { " 1\n", 0, 1 },
        { "2\n", 1, 0 },
        { "0.9\n", 1, 0 },
        { "version 1\n", 1, 0 },
        { "\n", 1, 0 },
    };
    for (const Case& c : cases) {
        CameraList list;
        EXPECT_EQ(readBytes(c.version + record, list), c.result) << c.version;
        EXPECT_EQ(list.getSize(), c.cameras) << c.version;
    }
}

TEST_F(CameraListFile, missing_or_empty_file_gives_one_and_keeps_the_list)
{
    CameraList list;
    Camera_Error_Code err;
    // A camera already in the list shows that a failed read adds nothing and clears nothing.
    list.addCamera(new Camera("kept", "u", "p", 0, &err));
    EXPECT_EQ(list.read(dir.file("missing.dat").c_str()), 1);
    EXPECT_EQ(readBytes("", list), 1);
    EXPECT_EQ(list.read(dir.path().c_str()), 1); // a directory
    EXPECT_EQ(list.read(nullptr), 1);
    ASSERT_EQ(list.getSize(), 1u);
    EXPECT_STREQ(list.getCameraAt(0)->getName(), "kept");

    CameraList fromMissing(dir.file("missing.dat").c_str());
    EXPECT_EQ(fromMissing.getSize(), 0u);
}

TEST_F(CameraListFile, read_appends_to_what_the_list_holds)
{
    CameraList list;
    ASSERT_EQ(readBytes("1\nA\nua\npa\n1\n", list), 0);
    ASSERT_EQ(readBytes("1\nB\nub\npb\n2\n", list), 0);
    EXPECT_EQ(rows(list), (std::vector<Row> { { "A", "ua", "pa", 1 }, { "B", "ub", "pb", 2 } }));
}

TEST_F(CameraListFile, line_ends_and_the_empty_line_end)
{
    // An empty line ends the list only where a name is due, and only as LF alone; CR LF there is
    // an empty name. In the URL places it is an empty text, in the longitude place it reads as 0.
    // The last record needs all four lines, but its last line may lack the line end.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Row> expected;
    } cases[] = {
        { "CR LF lines", "1.000000\r\nA\r\nua\r\npa\r\n-3.25\r\nB\r\nub\r\npb\r\n4\r\n", { { "A", "ua", "pa", -3.25f }, { "B", "ub", "pb", 4 } } },
        { "no final LF", "1\nA\nua\npa\n-3.25", { { "A", "ua", "pa", -3.25f } } },
        { "empty LF line ends the list", "1\nA\nua\npa\n1\n\nB\nub\npb\n2\n", { { "A", "ua", "pa", 1 } } },
        { "empty CR LF line is an empty name", "1\nA\nua\npa\n1\n\r\nub\npb\n2\n", { { "A", "ua", "pa", 1 }, { "", "ub", "pb", 2 } } },
        { "empty URL lines are kept", "1\nA\n\n\n7\n", { { "A", "", "", 7 } } },
        { "several CRs stripped", "1\nA\r\r\nua\r\r\r\npa\n1\n", { { "A", "ua", "pa", 1 } } },
        { "longitude not a number reads as 0", "1\nA\nua\npa\neast\nB\nub\npb\n\n", { { "A", "ua", "pa", 0 }, { "B", "ub", "pb", 0 } } },
        { "nan reads as 0, inf as inf", "1\nA\nua\npa\nnan\nB\nub\npb\n-inf\n", { { "A", "ua", "pa", 0 }, { "B", "ub", "pb", -INFINITY } } },
        { "record cut short is dropped", "1\nA\nua\npa\n1\nB\nub\n", { { "A", "ua", "pa", 1 } } },
        { "record without longitude is dropped", "1\nA\nua\npa\n1\nB\nub\npb\n", { { "A", "ua", "pa", 1 } } },
        { "duplicates are kept", "1\nA\nu\np\n1\nA\nu\np\n1\n", { { "A", "u", "p", 1 }, { "A", "u", "p", 1 } } },
    };
    for (const Case& c : cases) {
        CameraList list;
        // The result is 0 even where a record is dropped or text follows the end of the list;
        // lastRead() is what tells such a read from a whole one.
        EXPECT_EQ(readBytes(c.bytes, list), 0) << c.what;
        EXPECT_EQ(rows(list), c.expected) << c.what;
    }
}

// What editors produce: a UTF-8 byte-order mark before the version line,
// and lines ended by CR alone.
TEST_F(CameraListFile, byte_order_mark_and_carriage_return_line_ends)
{
    const std::vector<Row> two { { "A", "ua", "pa", -3.25f }, { "B", "ub", "pb", 4 } };
    // The mark is a string literal of its own because a hex escape takes in the hex digits that
    // follow: written together, \xBF and the 1 of the version would become one escape.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "byte-order mark", "\xEF\xBB\xBF"
                             "1.000000\nA\nua\npa\n-3.25\nB\nub\npb\n4\n" },
        { "CR alone", "1.000000\rA\rua\rpa\r-3.25\rB\rub\rpb\r4\r" },
        { "byte-order mark and CR alone, no final CR", "\xEF\xBB\xBF"
                                                       "1\rA\rua\rpa\r-3.25\rB\rub\rpb\r4" },
        { "byte-order mark and CR LF", "\xEF\xBB\xBF"
                                       "1\r\nA\r\nua\r\npa\r\n-3.25\r\nB\r\nub\r\npb\r\n4\r\n" },
    };
    for (const auto& c : cases) {
        CameraList list;
        EXPECT_EQ(readBytes(c.bytes, list), 0) << c.what;
        EXPECT_EQ(rows(list), two) << c.what;
        EXPECT_EQ(list.lastRead().outcome, CameraList::ReadOutcome::Whole) << c.what;
    }
}

// Every way a read can fall short of the file is reported, so that such a
// list is never written back over it.
TEST_F(CameraListFile, read_reports_what_was_not_read)
{
    using O = CameraList::ReadOutcome;
    const std::string rec = "A\nua\npa\n1\n";
    const struct {
        const char* what;
        std::string bytes;
        O outcome;
        unsigned long line;
    } cases[] = {
        { "whole", "1\n" + rec + rec, O::Whole, 0 },
        { "blank lines at the end", "1\n" + rec + "\n\n \n", O::Whole, 0 },
        { "text after an empty line", "1\n" + rec + "\n" + rec, O::Partial, 6 },
        { "record cut short", "1\n" + rec + "B\nub\n", O::Partial, 6 },
        { "long line", "1\n" + rec + std::string(1023, 'n') + "\nu\np\n1\n", O::Partial, 6 },
        { "a line of exactly 1022 characters", "1\n" + std::string(1022, 'n') + "\nu\np\n1\n", O::Whole, 0 },
        { "line feeds inside CR-ended lines", "1\rA\rua\rp\na\r1\r", O::Partial, 2 },
        { "version 2", "2.000000\n" + rec, O::NotACameraList, 0 },
        { "empty", "", O::NotACameraList, 0 },
    };
    for (const auto& c : cases) {
        CameraList list;
        readBytes(c.bytes, list);
        EXPECT_EQ(list.lastRead().outcome, c.outcome) << c.what;
        EXPECT_EQ(list.lastRead().line, c.line) << c.what;
    }
    CameraList list;
    EXPECT_EQ(list.read(dir.file("missing.dat").c_str()), 1);
    EXPECT_EQ(list.lastRead().outcome, O::Missing);
    // A dangling link exists under its name although opening it fails, so it counts as Unreadable,
    // not as Missing.
    ASSERT_EQ(symlink("nowhere.dat", dir.file("dangling.dat").c_str()), 0);
    EXPECT_EQ(list.read(dir.file("dangling.dat").c_str()), 1);
    EXPECT_EQ(list.lastRead().outcome, O::Unreadable);
    EXPECT_EQ(list.read(dir.path().c_str()), 1);
    EXPECT_EQ(list.lastRead().outcome, O::Unreadable);
}

TEST_F(CameraListFile, long_lines_are_cut_without_shifting_later_records)
{
    std::string longName(1022, 'n');
    std::string tooLong(5000, 'x');
    std::string huge(3'000'000, 'h'); // a runaway line, no line feed for megabytes
    // Cutting must also swallow the rest of the line. If the 3978 characters left of tooLong were
    // read on as new lines, they would take the places of page URL and longitude, and cameras C
    // and D would come out wrong.
    std::string bytes = "1\n" + longName + "\nua\npa\n1\n" + "B\n" + tooLong + "\npb\n2\n" + "C\nuc\n" + huge + "\r\n3\n" + "D\nud\npd\n4\n";
    CameraList list;
    ASSERT_EQ(readBytes(bytes, list), 0);
    ASSERT_EQ(list.getSize(), 4u);
    EXPECT_EQ(std::string(list.getCameraAt(0)->getName()), longName);
    EXPECT_EQ(std::string(list.getCameraAt(1)->getURL()), std::string(1022, 'x'));
    EXPECT_STREQ(list.getCameraAt(1)->getPageURL(), "pb");
    EXPECT_EQ(std::string(list.getCameraAt(2)->getPageURL()), std::string(1022, 'h'));
    EXPECT_EQ(list.getCameraAt(2)->getLongitude(), 3.0f);
    EXPECT_EQ(rows(list)[3], (Row { "D", "ud", "pd", 4 }));
}

TEST_F(CameraListFile, bad_input_never_crashes_and_is_left_unchanged)
{
    // 7919 is odd, so each run of 256 steps gives every byte value once, NUL, CR and LF included.
    // The sequence is the same in each run, so a failure repeats.
    std::string binary;
    for (int i = 0; i < 70000; i++)
        binary.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
    const std::string inputs[] = {
        binary,
        "1\n" + binary,
        std::string("1\nA\0B\nu\np\n1\n", 13),
        "1\n\n\n\n",
        "\n\n\n",
        "1",
    };
    for (const std::string& in : inputs) {
        std::string path = dir.file("bad.dat");
        spit(path, in);
        CameraList list;
        int result = list.read(path.c_str());
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_EQ(slurp(path), in);
    }
    CameraList nul;
    // The length is given because conversion from a plain literal would stop at the NUL after A
    // and leave three characters.
    ASSERT_EQ(readBytes(std::string("1\nA\0B\nu\np\n1\n", 13), nul), 0);
    ASSERT_EQ(nul.getSize(), 1u);
    EXPECT_STREQ(nul.getCameraAt(0)->getName(), "A");
}

TEST_F(CameraListFile, write_failure_reports_one_and_leaves_no_temporary_file)
{
    CameraList list;
    EXPECT_EQ(list.write(dir.file("no/such/dir/image.dat").c_str()), 1);
    EXPECT_EQ(list.write(""), 1);
    EXPECT_EQ(list.write(nullptr), 1);
    // The target is a directory: rename refuses, and the temporary file goes.
    fs::create_directory(dir.file("image.dat"));
    EXPECT_EQ(list.write(dir.file("image.dat").c_str()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A read-only list is the user's protection: create-or-truncate could not
// open it, and a rename over it must not get round that.
TEST_F(CameraListFile, read_only_file_is_not_replaced)
{
    const std::string before = "1.000000\nOld\nu\np\n1.000000\n";
    std::string path = dir.file("image.dat");
    std::string link = dir.file("link.dat");
    spit(path, before);
    chmod(path.c_str(), 0444);
    fs::create_symlink(path, link);
    // Root may write to a file whatever its mode, so the writes run as another user. The two
    // results come back as one number: 1 * 10 + 1 = 11 when both fail. -1 means that the run
    // itself did not work.
    int result = runUnprivileged({ dir.path(), path, link }, [&] {
        CameraList list;
        Camera_Error_Code err;
        list.addCamera(new Camera("New", "u", "p", 2, &err));
        return list.write(path.c_str()) * 10 + list.write(link.c_str());
    });
    ASSERT_NE(result, -1) << "could not run as another user";
    EXPECT_EQ(result, 11) << "both writes must fail";
    EXPECT_EQ(slurp(path), before);
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "a temporary file was left";
}

TEST_F(CameraListFile, write_keeps_mode_and_follows_links)
{
    std::string real = dir.file("real.dat");
    std::string link = dir.file("image.dat");
    spit(real, "1\n");
    // 0640 is neither the 0600 usual for temporary files nor the 0644 usual for new ones, so a
    // mode not carried over would show.
    chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);

    CameraList list;
    Camera_Error_Code err;
    list.addCamera(new Camera("A", "u", "p", 1, &err));
    // Writing through the link must change the file it points to; a rename onto the link's own
    // path would replace the link and leave real.dat as it was.
    ASSERT_EQ(list.write(link.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "1.000000\nA\nu\np\n1.000000\n");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
