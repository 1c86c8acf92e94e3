/*
 * Checks the add, modify and delete passes of a camera list update against hand-made rows and
 * against simple nested loops that serve as the reference. Each algorithm object is given an
 * active and an inactive list, and is asked for a change count on a remote list before it executes
 * the changes in place. The count looks at the lists as they stand, so it can differ from the
 * number of changes then made. The random test therefore compares count and result separately, and
 * runs the reference on its own copy of the same rows.
 */
#include "tests/update/UpdateTestHelpers.h"
#include "update/AddAlgorithm.h"
#include "update/DeleteAlgorithm.h"
#include "update/ModifyAlgorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Plain transcriptions of the passes, one camera against another.

bool sameUrl(const Camera* a, const Camera* b)
{
    return std::strcmp(a->getURL(), b->getURL()) == 0;
}

bool inList(const CameraList& list, const Camera* c)
{
    for (unsigned int i = 0; i < list.getSize(); i++)
        if (sameUrl(list.getCameraAt(i), c))
            return true;
    return false;
}

// Leaves active as it is while counting, so a new URL that appears twice in remote counts twice.
int referenceAddCount(const CameraList& active, const CameraList& inactive, const CameraList& remote)
{
    int n = 0;
    for (unsigned int i = 0; i < remote.getSize(); i++)
        if (!inList(active, remote.getCameraAt(i)) && !inList(inactive, remote.getCameraAt(i)))
            n++;
    return n;
}

// Each added camera is in active when the next remote one is looked up, so a repeated new URL is
// added once.
void referenceAdd(CameraList& active, const CameraList& inactive, const CameraList& remote)
{
    for (unsigned int i = 0; i < remote.getSize(); i++) {
        const Camera* r = remote.getCameraAt(i);
        if (!inList(active, r) && !inList(inactive, r)) {
            Camera_Error_Code err;
            active.addCamera(new Camera(r, &err));
        }
    }
}

// Longitudes compare as floats: -0 matches +0, and a NaN longitude matches nothing, not even the
// same record.
bool recordsMatch(const Camera* c, const Camera* old)
{
    return std::strcmp(c->getName(), old->getName()) == 0 && std::strcmp(c->getURL(), old->getURL()) == 0 && std::strcmp(c->getPageURL(), old->getPageURL()) == 0 && c->getLongitude() == old->getLongitude();
}

// Remote holds pairs, the old record at 2k and the new one at 2k + 1. The division drops an
// unpaired last record: 7 entries make 3 pairs.
int referenceModifyCount(const CameraList& active, const CameraList& remote)
{
    int n = 0;
    for (unsigned int k = 0; k < remote.getSize() / 2; k++)
        for (unsigned int i = 0; i < active.getSize(); i++)
            if (recordsMatch(active.getCameraAt(i), remote.getCameraAt(2 * k)))
                n++;
    return n;
}

// Pairs run in order over the whole active list, so a later pair can match a record that an
// earlier pair has just written. The field changes come from ModifyAlgorithm itself, which has a
// separate test below.
void referenceModify(CameraList& active, const CameraList& remote)
{
    for (unsigned int k = 0; k < remote.getSize() / 2; k++)
        for (unsigned int i = 0; i < active.getSize(); i++)
            if (recordsMatch(active.getCameraAt(i), remote.getCameraAt(2 * k)))
                ModifyAlgorithm::ModifyCamera(active.getCameraAt(i), remote.getCameraAt(2 * k),
                                              remote.getCameraAt(2 * k + 1));
}

bool nameAndUrl(const Camera* a, const Camera* b)
{
    return std::strcmp(a->getName(), b->getName()) == 0 && sameUrl(a, b);
}

// Nothing is removed here, so a remote row that appears twice counts its matches twice.
int referenceDeleteCount(const CameraList& active, const CameraList& inactive, const CameraList& remote)
{
    int n = 0;
    for (unsigned int r = 0; r < remote.getSize(); r++)
        for (const CameraList* list : { &active, &inactive })
            for (unsigned int i = 0; i < list->getSize(); i++)
                if (nameAndUrl(list->getCameraAt(i), remote.getCameraAt(r)))
                    n++;
    return n;
}

// A repeated remote row finds nothing left on its second turn. The list size is read again at each
// step because a removal shortens it.
void referenceDelete(CameraList& active, CameraList& inactive, const CameraList& remote)
{
    for (unsigned int r = 0; r < remote.getSize(); r++)
        for (CameraList* list : { &active, &inactive })
            for (unsigned int i = 0; i < list->getSize();)
                if (nameAndUrl(list->getCameraAt(i), remote.getCameraAt(r)))
                    list->removeCameraAt(i); // the next camera moved into i
                else
                    i++;
}

// The algorithms edit the lists they are given, so a comparison needs a second Lists built from
// the same rows.
struct Lists {
    CameraList active, inactive, remote;
    Lists(const std::vector<Row>& a, const std::vector<Row>& i, const std::vector<Row>& r)
    {
        addRows(active, a);
        addRows(inactive, i);
        addRows(remote, r);
    }
};

const char* kBase = "http://127.0.0.1/Vistaro/sw/";

TEST(AddAlgorithm, adds_new_urls_once_to_the_end_of_the_active_list)
{
    Lists l({ { "Pier", "http://a/pier.jpg", "p", 1 } }, { { "Old", "http://a/old.jpg", "p", 2 } },
            { { "Old again", "http://a/old.jpg", "p", 9 }, // URL in the inactive list
              { "Pier", "http://a/pier2.jpg", "p", 3 }, // a known name, a new URL
              { "Twice", "http://a/twice.jpg", "p", 4 },
              { "Twice b", "http://a/twice.jpg", "q", 5 }, // same new URL again
              { "Case", "http://a/PIER.jpg", "p", 6 } });
    AddAlgorithm add(&l.active, &l.inactive, kBase);
    // pier2.jpg, both twice.jpg rows and PIER.jpg count, since neither list has them yet.
    // Execution adds three: "Twice b" finds the URL that "Twice" has just added.
    EXPECT_EQ(add.getChangeCount(&l.remote), 4);
    add.executeChanges(&l.remote);
    EXPECT_EQ(rowsOf(l.active), (std::vector<Row> { { "Pier", "http://a/pier.jpg", "p", 1 }, { "Pier", "http://a/pier2.jpg", "p", 3 }, { "Twice", "http://a/twice.jpg", "p", 4 }, { "Case", "http://a/PIER.jpg", "p", 6 } }));
    EXPECT_EQ(l.inactive.getSize(), 1u);
    // Applied again, nothing is left to add.
    EXPECT_EQ(add.getChangeCount(&l.remote), 0);
}

TEST(ModifyAlgorithm, pairs_change_only_exact_matches_of_the_active_list)
{
    Row cam { "Bay", "http://b/bay.jpg", "http://b/", -122.42f };
    Row renamed { "Bay Bridge", "http://b/bay2.jpg", "http://b/bridge", -122.4f };
    Row nearly = cam;
    // The neighbouring float towards zero, so that pair 0 misses by the smallest possible step and
    // its "X" record must not show up.
    nearly.longitude = std::nextafter(cam.longitude, 0.0f); // the last digit differs
    Lists l({ cam, { "Other", "http://o/", "p", 5 }, cam }, { cam },
            { nearly, { "X", "x", "x", 0 }, cam, renamed, renamed, { "Final", "http://f/", "pf", 7 }, cam });
    ModifyAlgorithm modify(&l.active, &l.inactive, kBase);
    // Pair 1 matches both copies; pair 2 then matches what pair 1 made, but
    // the count is taken before any change. The fifth entry is unpaired.
    EXPECT_EQ(modify.getChangeCount(&l.remote), 2);
    modify.executeChanges(&l.remote);
    Row final { "Final", "http://f/", "pf", 7 };
    // Both copies went from cam to renamed by pair 1 and on to final by pair 2, so four changes
    // were made where two were counted.
    EXPECT_EQ(rowsOf(l.active), (std::vector<Row> { final, { "Other", "http://o/", "p", 5 }, final }));
    EXPECT_EQ(rowsOf(l.inactive), (std::vector<Row> { cam }));
}

// Each field is judged by itself: name and page URL equal the old ones and change, while URL and
// longitude differ and stay.
TEST(ModifyAlgorithm, modify_camera_changes_each_field_that_equals_the_old_one)
{
    Camera_Error_Code err;
    Camera target("A", "http://u/", "http://p/", 1.0f, &err);
    Camera oldRecord("A", "http://other/", "http://p/", 2.0f, &err);
    Camera newRecord("B", "http://new/", "http://q/", 3.0f, &err);
    ModifyAlgorithm::ModifyCamera(&target, &oldRecord, &newRecord);
    EXPECT_STREQ(target.getName(), "B");
    EXPECT_STREQ(target.getURL(), "http://u/");
    EXPECT_STREQ(target.getPageURL(), "http://q/");
    EXPECT_EQ(target.getLongitude(), 1.0f);
}

TEST(DeleteAlgorithm, removes_name_and_url_matches_from_both_lists)
{
    Row a { "A", "http://a/", "p", 1 }, b { "B", "http://b/", "p", 2 }, c { "C", "http://c/", "p", 3 };
    Lists l({ a, b, b, c, { "B", "http://b/", "other page", 99 } }, { b, c },
            { { "B", "http://b/", "ignored", 0 }, { "Not C", "http://c/", "p", 3 } });
    DeleteAlgorithm del(&l.active, &l.inactive, kBase);
    // The remote B matches three active cameras, the one with another page and longitude among
    // them, and one inactive. "Not C" shares its URL with C but not its name, and matches nothing.
    EXPECT_EQ(del.getChangeCount(&l.remote), 4);
    del.executeChanges(&l.remote);
    EXPECT_EQ(rowsOf(l.active), (std::vector<Row> { a, c }));
    EXPECT_EQ(rowsOf(l.inactive), (std::vector<Row> { c }));
    Camera_Error_Code err;
    Camera x("B", "http://b/", "", 0, &err), y("b", "http://b/", "", 0, &err);
    EXPECT_TRUE(DeleteAlgorithm::NameAndURLMatch(&x, l.remote.getCameraAt(0)));
    EXPECT_FALSE(DeleteAlgorithm::NameAndURLMatch(&y, l.remote.getCameraAt(0)));
}

// Random lists drawn from small pools, so that names, URLs, whole records,
// -0/+0 and NaN longitudes repeat often and modify pairs chain.
class RandomLists {
public:
    explicit RandomLists(unsigned seed)
        : m_rng(seed)
    {
    }

    Row row()
    {
        static const char* names[] = { "A", "B", "C" };
        static const char* urls[] = { "http://1/", "http://2/", "http://3/", "http://4/" };
        static const char* pages[] = { "p", "q" };
        static const float lons[] = { 0.0f, -0.0f, 1.5f, NAN };
        // The inner draw leaves NaN out three times in four, so about one row in 16 has it.
        return { names[m_rng() % 3], urls[m_rng() % 4], pages[m_rng() % 2], lons[m_rng() % (m_rng() % 4 ? 3 : 4)] };
    }
    std::vector<Row> rows(size_t maxCount)
    {
        std::vector<Row> out(m_rng() % (maxCount + 1));
        for (Row& r : out)
            r = row();
        return out;
    }
    // Modify pairs whose old records are mostly taken from cameras or from
    // earlier new records.
    std::vector<Row> pairs(const std::vector<Row>& active, size_t maxPairs)
    {
        std::vector<Row> out;
        size_t n = m_rng() % (maxPairs + 1);
        for (size_t k = 0; k < n; k++) {
            Row old = row();
            // About a third of the old records come from active when it has rows. Of the rest,
            // half repeat an earlier new record once there is one, which lets pairs chain. New
            // records sit at odd places: with three pairs in out, the index is 1, 3 or 5.
            if (!active.empty() && m_rng() % 3 == 0)
                old = active[m_rng() % active.size()];
            else if (!out.empty() && m_rng() % 2 == 0)
                old = out[2 * (m_rng() % (out.size() / 2)) + 1];
            out.push_back(old);
            out.push_back(row());
        }
        if (m_rng() % 2)
            out.push_back(row()); // unpaired
        return out;
    }

private:
    std::mt19937 m_rng;
};

TEST(UpdateAlgorithms, match_the_plain_loops_on_random_lists)
{
    // A fixed seed gives the same rounds on each run, so the round named in a failure trace can be
    // reproduced.
    RandomLists random(12345);
    for (int round = 0; round < 400; round++) {
        std::vector<Row> a = random.rows(40), i = random.rows(20);
        std::vector<Row> adds = random.rows(20), removes = random.rows(10);
        std::vector<Row> mods = random.pairs(a, 12);
        SCOPED_TRACE("round " + std::to_string(round));

        Lists fast(a, i, adds), plain(a, i, adds);
        AddAlgorithm add(&fast.active, &fast.inactive, kBase);
        ASSERT_EQ(add.getChangeCount(&fast.remote), referenceAddCount(plain.active, plain.inactive, plain.remote));
        add.executeChanges(&fast.remote);
        referenceAdd(plain.active, plain.inactive, plain.remote);
        ASSERT_EQ(rowsOf(fast.active), rowsOf(plain.active));

        // Starts from the drawn rows again, so the cameras just added play no part in the modify
        // pass.
        Lists fastM(a, i, mods), plainM(a, i, mods);
        ModifyAlgorithm modify(&fastM.active, &fastM.inactive, kBase);
        ASSERT_EQ(modify.getChangeCount(&fastM.remote), referenceModifyCount(plainM.active, plainM.remote));
        modify.executeChanges(&fastM.remote);
        referenceModify(plainM.active, plainM.remote);
        ASSERT_EQ(rowsOf(fastM.active), rowsOf(plainM.active));
        // Modify may change active only, so inactive still equals the rows it was built from.
        ASSERT_EQ(rowsOf(fastM.inactive), i);

        Lists fastD(a, i, removes), plainD(a, i, removes);
        DeleteAlgorithm del(&fastD.active, &fastD.inactive, kBase);
        ASSERT_EQ(del.getChangeCount(&fastD.remote),
                  referenceDeleteCount(plainD.active, plainD.inactive, plainD.remote));
        del.executeChanges(&fastD.remote);
        referenceDelete(plainD.active, plainD.inactive, plainD.remote);
        ASSERT_EQ(rowsOf(fastD.active), rowsOf(plainD.active));
        ASSERT_EQ(rowsOf(fastD.inactive), rowsOf(plainD.inactive));
    }
}

TEST(UpdateAlgorithms, counts_stop_at_int_max)
{
    // 70000 remote copies against 40000 matching cameras: 2.8e9 changes.
    CameraList active, inactive, remote;
    addRows(active, std::vector<Row>(40000, { "A", "http://a/", "p", 1 }));
    addRows(remote, std::vector<Row>(70000, { "A", "http://a/", "p", 1 }));
    DeleteAlgorithm del(&active, &inactive, kBase);
    // The plain loops cannot supply this value, as their int count would overflow; the expected
    // number is the largest 32-bit int.
    EXPECT_EQ(del.getChangeCount(&remote), 2147483647);
}

} // namespace
