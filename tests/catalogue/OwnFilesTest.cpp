/*
 * Checks how the program tells its own files by name and how start-up clears temporary files that
 * unfinished writes left behind. The last test kills a child process while it rewrites the
 * catalogue, then runs the same clean-up and compares the file with its contents before the kill.
 */
#include "catalogue/OwnFiles.h"
#include "catalogue/CameraList.h"
#include "tests/catalogue/FileBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(OwnFiles, download_names)
{
    // Only a bare name in one of two exact shapes passes; a directory part, a suffix or a field
    // with the wrong number of digits fails. This matters because a download that passes may be
    // deleted.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        { "tmp.0001.img", true },
        { "tmp.123456.img", true },
        { "tmp.0001.1222.0910031234.img", true },
        { "tmp.1.img", false },
        { "tmp.0001.img.bak", false },
        { "./tmp.0001.img", false },
        { "sub/tmp.0001.img", false },
        { "/home/user/tmp.0001.img", false },
        { "tmp.0001.1222.091003.img", false },
        { "tmp.0001.12222.0910031234.img", false },
        { "tmp.-001.img", false },
        { "image.dat", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDownloadFileName(c.name), c.ours) << c.name;
    EXPECT_FALSE(isDownloadFileName(nullptr));
    EXPECT_TRUE(isCatalogueFileName("image.dat"));
    EXPECT_TRUE(isCatalogueFileName("removelist.dat"));
    EXPECT_FALSE(isCatalogueFileName("image.dat.tmp.abcdef"));
}

int temporaryFiles(const std::string& dir)
{
    int n = 0;
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened counts as holding none. The leading dot in .tmp. keeps
    // downloads such as tmp.0001.img out of the count.
    while (const dirent* e = d ? readdir(d) : nullptr)
        n += std::string(e->d_name).find(".tmp.") != std::string::npos;
    if (d)
        closedir(d);
    return n;
}

// Left-overs of unfinished writes of our own files go at start-up; a file of
// the same shape for anything else stays.
TEST(OwnFiles, start_up_removes_only_our_own_left_overs)
{
    TempDir dir { "vistaro-left" };
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        { "tmp-full.img.tmp.Ab12Cd", true },
        { "tmp.0007.img.tmp.Xy34Zw", true },
        { "image.dat.tmp.QwErTy", true },
        { "notes.txt.tmp.QwErTy", false },
        { "tmp-full.img", false },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(dir.write(c.name, "x")) << c.name;
    removeStaleTemporaryFiles(dir.path().c_str());
    for (const auto& c : cases)
        EXPECT_EQ(access(dir.file(c.name).c_str(), F_OK) != 0, c.removed) << c.name;
}

// Power cuts during catalogue rewrites, each followed by a start-up: the
// file stays whole and at most one temporary file is ever there.
TEST(OwnFiles, killed_rewrites_leave_at_most_one_temporary_file)
{
    TempDir dir { "vistaro-kill" };
    const std::string target = dir.file("image.dat");
    CameraList list;
    // The long list makes each write take long enough for a kill to land inside it.
    for (int i = 0; i < 200000; i++) {
        Camera_Error_Code err = CAM_SUCCESS;
        std::string name = "Camera " + std::to_string(i);
        std::string url = "http://127.0.0.1/" + std::to_string(i) + ".jpg";
        list.addCamera(new Camera(name.c_str(), url.c_str(), "http://127.0.0.1/", static_cast<float>(i % 360), &err));
    }
    ASSERT_EQ(list.write(target.c_str()), 0);
    const std::string whole = slurp(target);
    int killedMidWrite = 0;
    for (int round = 0; round < 25; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child rewrites the same contents from its own copy of the list, so the target
            // should equal whole at any moment. The loop never ends, so the child cannot go on
            // into the parent's checks.
            for (;;)
                list.write(target.c_str());
        }
        // Delays lie between 5 and 44 ms and differ in each round: 5, 12, 19 and so on, with round
        // 6 back at 7.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + (round * 7) % 40));
        kill(child, SIGKILL);
        // The child must be gone before the directory is looked at, or it could still create a
        // file.
        waitpid(child, nullptr, 0);
        // Counted before the clean-up, which would remove the evidence.
        killedMidWrite += temporaryFiles(dir.path()) > 0;
        removeStaleTemporaryFiles(dir.path().c_str());
        EXPECT_EQ(temporaryFiles(dir.path()), 0);
        ASSERT_EQ(slurp(target), whole) << "round " << round;
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill hit a rewrite: the test shows nothing";
}

} // namespace
