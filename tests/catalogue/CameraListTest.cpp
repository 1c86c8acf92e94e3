/*
 * Checks Camera and the in-memory side of CameraList: comparing, copying, growth, URL search,
 * removal, swapping and the stripping of line ends. Cameras made by cam() go into a list by
 * pointer; the tests then look at names, slots, size and capacity. An index at or past the size
 * reads as null, and removal at such an index changes nothing.
 */
#include "catalogue/CameraList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

Camera* cam(const char* name, const char* url, float longitude = 0.0f, const char* page = "http://page/")
{
    // Starts as an error, so the check passes only if the constructor stores CAM_SUCCESS itself.
    // EXPECT is used because an ASSERT returns without a value and cannot stand in a function that
    // returns one.
    Camera_Error_Code err = CAM_OUT_OF_MEMORY;
    Camera* c = new Camera(name, url, page, longitude, &err);
    EXPECT_EQ(err, CAM_SUCCESS);
    return c;
}

std::vector<std::string> names(const CameraList& list)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < list.getSize(); i++)
        out.push_back(list.getCameraAt(i)->getName());
    return out;
}

TEST(Camera, compare_breaks_ties_on_the_other_key)
{
    struct Case {
        const char* nameA;
        float lonA;
        const char* nameB;
        float lonB;
        int attr;
        int expected; // sign
    } cases[] = {
        { "a", 5, "b", 1, CAM_ATTR_NAME, -1 },
        { "a", 5, "a", 1, CAM_ATTR_NAME, 1 },
        { "a", 1, "b", 5, CAM_ATTR_LONGITUDE, -1 },
        { "b", 1, "a", 1, CAM_ATTR_LONGITUDE, 1 },
        { "a", 1, "a", 1, CAM_ATTR_LONGITUDE, 0 },
        { "B", 1, "a", 1, CAM_ATTR_NAME, -1 }, // byte-wise: upper case first
        { "\xC3\xA9", 1, "z", 1, CAM_ATTR_NAME, 1 }, // bytes above 0x7F sort after ASCII
        { "a", -0.0f, "a", 0.0f, CAM_ATTR_LONGITUDE, 0 }, // -0 equals +0
        { "a", NAN, "b", 1, CAM_ATTR_LONGITUDE, -1 }, // NaN compares equal, names decide
        { "a", 1, "b", 5, 7, 0 }, // unknown key: all equal
    };
    for (const Case& c : cases) {
        Camera_Error_Code err;
        Camera a(c.nameA, "u", "p", c.lonA, &err);
        Camera b(c.nameB, "u", "p", c.lonB, &err);
        int got = a.compare(&b, static_cast<Camera_Attribute>(c.attr));
        // Reduces the result to -1, 0 or 1, so that only the sign of compare counts: 5 gives 1 - 0
        // = 1, and -5 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.nameA << " " << c.lonA << " vs " << c.nameB << " " << c.lonB;
    }
}

TEST(Camera, copies_are_owned)
{
    char name[] = "Harbour";
    Camera_Error_Code err;
    Camera a(name, "http://a/x.jpg", "http://a/", -122.42f, &err);
    // The caller's buffer changes after construction; a camera that kept the pointer would now
    // read Xarbour.
    name[0] = 'X';
    EXPECT_STREQ(a.getName(), "Harbour");

    Camera b(&a, &err);
    EXPECT_EQ(err, CAM_SUCCESS);
    a.setName("Changed");
    a.setURL("http://b/y.jpg");
    EXPECT_STREQ(b.getName(), "Harbour");
    EXPECT_STREQ(b.getURL(), "http://a/x.jpg");
    EXPECT_STREQ(b.getPageURL(), "http://a/");
    EXPECT_EQ(b.getLongitude(), -122.42f);

    Camera n(nullptr, nullptr, nullptr, 0, &err);
    EXPECT_EQ(err, CAM_SUCCESS);
    EXPECT_STREQ(n.getName(), "");
}

TEST(CameraList, grows_by_twice_and_one_keeping_order)
{
    CameraList list;
    // The capacity starts at 10 and grows to twice the old value plus one when full: the eleventh
    // camera brings 2 * 10 + 1 = 21, then come 43, 87 and 175.
    EXPECT_EQ(list.getCapacity(), 10u);
    std::vector<unsigned int> capacities;
    for (int i = 0; i < 100; i++) {
        list.addCamera(cam(std::to_string(i).c_str(), "u"));
        if (capacities.empty() || capacities.back() != list.getCapacity())
            capacities.push_back(list.getCapacity());
        if (i == 10) {
            EXPECT_EQ(list.getCapacity(), 21u);
        }
    }
    EXPECT_EQ(capacities, (std::vector<unsigned int> { 10, 21, 43, 87, 175 }));
    ASSERT_EQ(list.getSize(), 100u);
    for (unsigned int i = 0; i < 100; i++)
        EXPECT_EQ(list.getCameraAt(i)->getName(), std::to_string(i));
    EXPECT_EQ(list.getCameraAt(100), nullptr);
    EXPECT_FALSE(list.addCamera(nullptr));
    EXPECT_EQ(list.getSize(), 100u);
}

TEST(CameraList, camera_in_list_compares_only_the_url_byte_wise)
{
    CameraList list;
    list.addCamera(cam("Pier", "http://cams.example/pier.jpg", 3.0f));
    list.addCamera(cam("Bay", "http://cams.example/bay.jpg", 4.0f));

    Camera_Error_Code err;
    // Shares nothing but the URL with Bay and still counts as present. The next two share all but
    // the URL, one differing in the case of a letter, the other lacking the last character, and do
    // not count.
    Camera otherName("Other", "http://cams.example/bay.jpg", "x", 99.0f, &err);
    Camera otherCase("Bay", "http://cams.example/Bay.jpg", "http://page/", 4.0f, &err);
    Camera prefix("Bay", "http://cams.example/bay.jp", "http://page/", 4.0f, &err);
    EXPECT_TRUE(list.cameraInList(&otherName));
    EXPECT_FALSE(list.cameraInList(&otherCase));
    EXPECT_FALSE(list.cameraInList(&prefix));
    EXPECT_FALSE(CameraList().cameraInList(&otherName));
}

TEST(CameraList, remove_camera_at_shifts_down_and_ignores_bad_indices)
{
    CameraList list;
    list.removeCameraAt(0); // empty: nothing
    for (const char* n : { "a", "b", "c", "d" })
        list.addCamera(cam(n, n));
    // 4 equals the size, so it is one past the last camera.
    list.removeCameraAt(4);
    list.removeCameraAt(100);
    EXPECT_EQ(names(list), (std::vector<std::string> { "a", "b", "c", "d" }));
    list.removeCameraAt(1);
    EXPECT_EQ(names(list), (std::vector<std::string> { "a", "c", "d" }));
    EXPECT_EQ(list.getCameraAt(3), nullptr);
    list.removeCameraAt(2);
    list.removeCameraAt(0);
    EXPECT_EQ(names(list), (std::vector<std::string> { "c" }));
}

TEST(CameraList, remove_cameras_where_keeps_the_others_in_order)
{
    CameraList list;
    // Matches stand at the front, side by side and at the end, so a must move down by one slot and
    // b by three.
    for (const char* n : { "x", "a", "x", "x", "b", "x" })
        list.addCamera(cam(n, n));
    unsigned int removed = list.removeCamerasWhere([](const Camera* c) { return c->getName()[0] == 'x'; });
    EXPECT_EQ(removed, 4u);
    EXPECT_EQ(names(list), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(list.getCameraAt(2), nullptr);
    // An added camera must land right after the last kept one, not after the old end.
    list.addCamera(cam("c", "c"));
    EXPECT_EQ(names(list), (std::vector<std::string> { "a", "b", "c" }));
}

TEST(CameraList, deep_copy_is_independent_with_the_same_capacity)
{
    CameraList list;
    // Twelve cameras make the list grow once, to 21; the copy takes over that capacity and not
    // just the size.
    for (int i = 0; i < 12; i++)
        list.addCamera(cam(std::to_string(i).c_str(), "u", static_cast<float>(i)));
    CameraList copy(&list);
    EXPECT_EQ(copy.getCapacity(), 21u);
    ASSERT_EQ(copy.getSize(), 12u);
    for (unsigned int i = 0; i < 12; i++) {
        EXPECT_NE(copy.getCameraAt(i), list.getCameraAt(i));
        EXPECT_STREQ(copy.getCameraAt(i)->getName(), list.getCameraAt(i)->getName());
        EXPECT_EQ(copy.getCameraAt(i)->getLongitude(), static_cast<float>(i));
    }
    // Renames one camera of the source and removes another; a copy that shared its cameras would
    // show the new name.
    list.getCameraAt(0)->setName("changed");
    list.removeCameraAt(1);
    EXPECT_STREQ(copy.getCameraAt(0)->getName(), "0");
    EXPECT_STREQ(copy.getCameraAt(1)->getName(), "1");
}

TEST(CameraList, swap_exchanges_slots)
{
    CameraList list;
    for (const char* n : { "a", "b", "c" })
        list.addCamera(cam(n, n));
    list.swap(0, 2);
    list.swap(1, 1);
    EXPECT_EQ(names(list), (std::vector<std::string> { "c", "b", "a" }));
}

TEST(CameraList, strip_trailing_crlf)
{
    // Only the run of CR and LF at the end goes, in whatever mix; a CR between two letters stays.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "abc\n", "abc" },
        { "abc\r\n", "abc" },
        { "abc\r\n\r\n\n\r", "abc" },
        { "a\rb\n", "a\rb" },
        { "\r\n", "" },
        { "", "" },
        { "abc", "abc" },
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // Works in place by ending the C string earlier; s keeps its size, so the check reads it
        // through c_str().
        CameraList::stripTrailingCRLF(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << "input length " << std::string(c.in).size();
    }
    CameraList::stripTrailingCRLF(nullptr);
}

} // namespace
