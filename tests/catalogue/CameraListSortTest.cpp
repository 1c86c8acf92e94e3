/*
 * Checks CameraList::sort down to the exact slot of each camera, not just the order of the keys.
 * Small lists have results worked out by hand; random lists are compared with referenceSort, run
 * on a copy of the list's pointers. A faster sort must therefore still leave equal cameras where
 * the plain swapping would.
 */
#include "catalogue/CameraList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The plain selection sort the catalogue order is defined by: for each i,
// swap the first best camera of positions i.. into place.
void referenceSort(std::vector<Camera*>& v, int attr, int order)
{
    if (order != 0 && order != 1)
        return;
    for (size_t i = 0; i < v.size(); i++) {
        size_t best = i;
        for (size_t j = i + 1; j < v.size(); j++) {
            int c = v[j]->compare(v[best], static_cast<Camera_Attribute>(attr));
            if ((order == 0 && c < 0) || (order == 1 && c > 0))
                best = j;
        }
        // A swap is not stable: from b1, b2, a, the first step gives a, b2, b1, so the two equal
        // cameras change places.
        std::swap(v[i], v[best]);
    }
}

// These are the list's own cameras, not copies, so comparing two such vectors compares identities
// and not keys.
std::vector<Camera*> slots(const CameraList& list)
{
    std::vector<Camera*> out;
    for (unsigned int i = 0; i < list.getSize(); i++)
        out.push_back(list.getCameraAt(i));
    return out;
}

std::string names(const CameraList& list)
{
    std::string out;
    for (unsigned int i = 0; i < list.getSize(); i++)
        out += list.getCameraAt(i)->getName();
    return out;
}

void add(CameraList& list, const char* name, float longitude, const char* url = "u")
{
    Camera_Error_Code err;
    list.addCamera(new Camera(name, url, "p", longitude, &err));
}

TEST(CameraListSort, worked_example)
{
    CameraList list;
    add(list, "Q", 1.0f);
    add(list, "P", 5.0f);
    add(list, "R", -3.0f);
    // From Q, P, R the first step swaps R with Q, giving R, P, Q; the second swaps Q with P.
    list.sort(CAM_ATTR_LONGITUDE, SORT_ASCENDING);
    EXPECT_EQ(names(list), "RQP");
}

TEST(CameraListSort, ties_are_broken_on_the_other_key)
{
    CameraList byLongitude;
    for (auto [n, l] : { std::pair { "c", 1.0f }, { "a", 2.0f }, { "b", 1.0f }, { "a", 1.0f } })
        add(byLongitude, n, l);
    byLongitude.sort(CAM_ATTR_LONGITUDE, SORT_ASCENDING);
    EXPECT_EQ(names(byLongitude), "abca");

    CameraList byName;
    for (auto [n, l] : { std::pair { "b", 3.0f }, { "a", 2.0f }, { "b", -1.0f }, { "a", 1.0f } })
        add(byName, n, l);
    byName.sort(CAM_ATTR_NAME, SORT_ASCENDING);
    std::vector<float> lons;
    for (Camera* c : slots(byName))
        lons.push_back(c->getLongitude());
    EXPECT_EQ(names(byName), "aabb");
    EXPECT_EQ(lons, (std::vector<float> { 1, 2, -1, 3 }));

    // Descending turns the second key round as well: b at 3 comes before b at -1.
    byName.sort(CAM_ATTR_NAME, SORT_DESCENDING);
    EXPECT_EQ(names(byName), "bbaa");
    EXPECT_EQ(byName.getCameraAt(0)->getLongitude(), 3.0f);
}

TEST(CameraListSort, unknown_key_or_order_and_tiny_lists_change_nothing)
{
    CameraList list;
    // c, a, b is in neither order by name or by longitude, so any sort that did run would show.
    for (auto [n, l] : { std::pair { "c", 3.0f }, { "a", 1.0f }, { "b", 2.0f } })
        add(list, n, l);
    list.sort(CAM_ATTR_NAME, static_cast<Sort_Order>(2));
    list.sort(CAM_ATTR_NAME, static_cast<Sort_Order>(-1));
    list.sort(static_cast<Camera_Attribute>(2), SORT_ASCENDING);
    list.sort(static_cast<Camera_Attribute>(-5), SORT_DESCENDING);
    EXPECT_EQ(names(list), "cab");

    CameraList empty, one;
    empty.sort(CAM_ATTR_LONGITUDE, SORT_ASCENDING);
    add(one, "x", 1.0f);
    one.sort(CAM_ATTR_NAME, SORT_DESCENDING);
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(names(one), "x");
}

// The exact permutation, cameras that compare equal included (told apart by
// URL), on random lists full of ties, against the plain transcription.
TEST(CameraListSort, matches_the_selection_sort_exactly)
{
    std::mt19937 rng(20261222);
    // Short names, and long ones that differ only late, around 24 bytes, or not at all.
    const std::string x23(23, 'x'), x24(24, 'x'), x30(30, 'x');
    const std::string namePool[] = { "a", "b", "c", "B", "ab", x24, x24 + "a", x23, x23 + "\xff", x30 + "b", x30 + "a",
                                     x24 + "b", x23 + "y" };
    const float lonPool[] = { -1.0f, 0.0f, -0.0f, 1.0f, 2.5f, 1e30f, -INFINITY, INFINITY };
    // With NaN the comparison can go in a circle: c at 1 comes before a at 2, a at 2 before b at
    // NaN by name, and b at NaN before c at 1 by name. The result then depends on which cameras
    // are compared, so a sort that relies on a consistent order cannot serve for these modes.
    struct Mode {
        int attr, order;
        bool withNaN;
    } modes[] = { { 0, 0, false }, { 0, 1, false }, { 1, 0, false }, { 1, 1, false }, { 0, 0, true }, { 1, 1, true }, { 1, 0, true }, { 0, 1, true } };
    for (const Mode& m : modes) {
        for (int round = 0; round < 60; round++) {
            // The first five rounds cover sizes 0 to 4; later ones go up to 299.
            int n = round < 5 ? round : static_cast<int>(rng() % 300);
            CameraList list;
            for (int i = 0; i < n; i++) {
                // Odd rounds draw from -1, 0 and -0 only, which compare as two distinct values and
                // so give many ties.
                float lon = lonPool[rng() % (round % 2 ? 3 : 8)];
                if (m.withNaN && rng() % 10 == 0)
                    lon = NAN;
                const std::string& name = namePool[rng() % (round % 3 == 0 ? 5 : round % 3 == 1 ? 2
                                                                                                : 13)];
                add(list, name.c_str(), lon, std::to_string(i).c_str());
            }
            // Taken before list.sort, so that both sorts start from the same order.
            std::vector<Camera*> expected = slots(list);
            referenceSort(expected, m.attr, m.order);
            list.sort(static_cast<Camera_Attribute>(m.attr), static_cast<Sort_Order>(m.order));
            ASSERT_EQ(slots(list), expected) << "attr " << m.attr << " order " << m.order << " n " << n;
        }
    }
}

TEST(CameraListSort, descending_is_ascending_reversed_except_for_equal_cameras)
{
    std::mt19937 rng(7);
    CameraList up, down;
    for (int i = 0; i < 500; i++) {
        std::string name(1, static_cast<char>('a' + rng() % 26));
        // The cast to int comes before the subtraction, since rng() is unsigned and 100 - 180
        // would wrap instead of giving -80.
        float lon = static_cast<float>(static_cast<int>(rng() % 360) - 180);
        add(up, name.c_str(), lon);
        add(down, name.c_str(), lon);
    }
    up.sort(CAM_ATTR_LONGITUDE, SORT_ASCENDING);
    down.sort(CAM_ATTR_LONGITUDE, SORT_DESCENDING);
    // The lists hold separate cameras, and equal ones may sit in a different order, so slot i is
    // matched with slot 499 - i by compare and not by pointer.
    for (unsigned int i = 0; i < up.getSize(); i++)
        EXPECT_EQ(up.getCameraAt(i)->compare(down.getCameraAt(up.getSize() - 1 - i), CAM_ATTR_LONGITUDE), 0);
}

} // namespace
