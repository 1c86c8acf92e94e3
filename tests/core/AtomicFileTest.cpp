#include "core/AtomicFile.h"

#include "tests/support/DiskFull.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using atomicfile::Durability;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            out.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

class AtomicFile : public ::testing::Test {
protected:
    TempDir dir { "vistaro-atomic" };
    std::string target() const { return dir.file("tmp.0001.img"); }
};

TEST_F(AtomicFile, replaces_the_content_and_keeps_the_mode)
{
    ASSERT_TRUE(dir.write("tmp.0001.img", "old picture"));
    ASSERT_EQ(chmod(target().c_str(), 0640), 0);
    for (Durability d : { Durability::Cached, Durability::Synced }) {
        ASSERT_TRUE(atomicfile::writeWhole(target(), "new", 3, d));
        EXPECT_EQ(slurp(target()), "new");
        struct stat st;
        ASSERT_EQ(stat(target().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(names(dir.path()), std::vector<std::string> { "tmp.0001.img" });
    }
    ASSERT_TRUE(atomicfile::writeWhole(dir.file("fresh.img"), "", 0, Durability::Cached));
    EXPECT_EQ(slurp(dir.file("fresh.img")), "");
}

// A full disk part-way through: the earlier file stays whole and no
// temporary file is left behind.
TEST_F(AtomicFile, full_disk_keeps_the_earlier_file)
{
    ASSERT_TRUE(dir.write("tmp.0001.img", "previous picture"));
    std::string big(64 * 1024, 'j');
    std::string path = target();
    int stored = runWithDiskFullAfter(4096, [&] { return atomicfile::writeWhole(path, big.data(), big.size(), Durability::Cached) ? 1 : 0; });
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(slurp(target()), "previous picture");
    EXPECT_EQ(names(dir.path()), std::vector<std::string> { "tmp.0001.img" });
}

TEST_F(AtomicFile, failures_leave_nothing)
{
    EXPECT_FALSE(atomicfile::writeWhole(dir.file("missing/tmp.0001.img"), "x", 1, Durability::Cached));
    EXPECT_FALSE(atomicfile::writeWhole(dir.path(), "x", 1, Durability::Cached)); // a directory
    EXPECT_FALSE(atomicfile::writeWhole("", "x", 1, Durability::Cached));
    EXPECT_FALSE(atomicfile::writeWhole("/dev/full", "x", 1, Durability::Cached));
    EXPECT_TRUE(names(dir.path()).empty());
    // A device is written in place, never replaced.
    EXPECT_TRUE(atomicfile::writeWhole("/dev/null", "x", 1, Durability::Cached));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Two writers of one target (two slots fetching one camera) and a reader:
// the reader only ever sees one writer's content whole.
TEST_F(AtomicFile, concurrent_writers_never_mix)
{
    const std::string a(200000, 'a'), b(150000, 'b');
    ASSERT_TRUE(atomicfile::writeWhole(target(), a.data(), a.size(), Durability::Cached));
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 200; ++i)
            if (!atomicfile::writeWhole(target(), content.data(), content.size(), Durability::Cached))
                ++bad;
    };
    std::thread reader([&] {
        while (!stop) {
            std::string seen = slurp(target());
            if (seen != a && seen != b)
                ++bad;
        }
    });
    std::thread w1(writer, a), w2(writer, b);
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(names(dir.path()), std::vector<std::string> { "tmp.0001.img" });
}

TEST(AtomicFileNames, temporary_names)
{
    const struct {
        const char* name;
        bool temporary;
        const char* target;
    } cases[] = {
        { "image.dat.tmp.aB3xYz", true, "image.dat" },
        { "tmp.0001.img.tmp.000000", true, "tmp.0001.img" },
        { "image.dat.tmp.aB3xY", false, "" }, // five characters
        { "image.dat.tmp.aB3xY-", false, "" },
        { "image.dat.tmp", false, "" },
        { ".tmp.abcdef", false, "" }, // no target name
        { "image.dat", false, "" },
    };
    for (const auto& c : cases) {
        std::string target;
        EXPECT_EQ(atomicfile::isTemporaryName(c.name, &target), c.temporary) << c.name;
        if (c.temporary) {
            EXPECT_EQ(target, c.target);
        }
    }
}

TEST_F(AtomicFile, stale_temporaries_of_owned_targets_are_removed)
{
    for (const char* name : { "image.dat.tmp.Ab12Cd", "image.dat.tmp.Zz99zz", "tmp.0003.img.tmp.qwerty", "notes.txt.tmp.abcdef", "image.dat" })
        ASSERT_TRUE(dir.write(name, "x"));
    ASSERT_EQ(mkdir(dir.file("image.dat.tmp.dirdir").c_str(), 0755), 0);
    int removed = atomicfile::removeStaleTemporaries(dir.path(), [](const std::string& t) { return t == "image.dat" || t == "tmp.0003.img"; });
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string> { "image.dat", "image.dat.tmp.dirdir", "notes.txt.tmp.abcdef" }));
}

} // namespace
