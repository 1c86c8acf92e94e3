// The catalogue's sort order is that of a selection sort which, for each
// position i, swaps the first best camera of positions i.. into place. It is
// not stable, and stored lists depend on its exact order, so the fast sort
// below reproduces that permutation rather than any sorted order.
//
// Why it can: with a strict weak order the selection sort places the classes
// of equal cameras one after the other, best class first. At position i the
// chosen camera is the member of the current class with the lowest position
// at or after i, and the camera that stood at i moves to that position. So it
// is enough to keep, for every class, a min-heap of its members' current
// positions: pop the chosen position, and move the displaced camera's entry
// from i to the chosen position. Each step costs O(log n).
#include "catalogue/CameraList.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

// A camera's sort key. The first 24 bytes of the name are held big-endian
// in three words, so that most comparisons never touch the name itself
// (which, in a sorted list, lies anywhere in memory).
constexpr size_t kHeadBytes = 24;

struct SortKey {
    uint64_t head[3]; // name bytes 0-23, zero after its end
    float longitude;
    uint32_t position;
};

uint64_t bigEndianWord(const unsigned char* bytes)
{
    uint64_t w = 0;
    for (int i = 0; i < 8; i++)
        w = (w << 8) | bytes[i];
    return w;
}

SortKey makeKey(const char* name, float longitude, uint32_t position)
{
    unsigned char head[kHeadBytes] = { 0 };
    std::memcpy(head, name, strnlen(name, kHeadBytes));
    return { { bigEndianWord(head), bigEndianWord(head + 8), bigEndianWord(head + 16) }, longitude, position };
}

// The name of the camera a key was made from; needed only past the head.
const char* nameOf(const SortKey& k, Camera* const* items)
{
    const char* name = items[k.position]->getName();
    return name ? name : "";
}

// strcmp's sign, the same as comparing the names byte by byte.
int compareNames(const SortKey& a, const SortKey& b, Camera* const* items)
{
    for (int i = 0; i < 3; i++)
        if (a.head[i] != b.head[i])
            return a.head[i] < b.head[i] ? -1 : 1;
    // Equal heads: a name that ended within them ended in both.
    if ((a.head[2] & 0xFF) == 0)
        return 0;
    return std::strcmp(nameOf(a, items) + kHeadBytes, nameOf(b, items) + kHeadBytes);
}

// Keys hold the positions of the cameras in items, which the key sort does not move.
int compareKeys(const SortKey& a, const SortKey& b, Camera_Attribute attr, Camera* const* items)
{
    auto byLongitude = [&] { return a.longitude < b.longitude ? -1 : (a.longitude > b.longitude ? 1 : 0); };
    int result;
    if (attr == CAM_ATTR_NAME) {
        result = compareNames(a, b, items);
        if (result == 0)
            result = byLongitude();
    } else {
        result = byLongitude();
        if (result == 0)
            result = compareNames(a, b, items);
    }
    return result;
}

} // namespace

void CameraList::selectionSort(Camera_Attribute attr, Sort_Order order)
{
    if (order != SORT_ASCENDING && order != SORT_DESCENDING)
        return;
    for (unsigned int i = 0; i < m_count; i++) {
        unsigned int best = i;
        for (unsigned int j = i + 1; j < m_count; j++) {
            int c = m_items[j]->compare(m_items[best], attr);
            if (order == SORT_ASCENDING ? c < 0 : c > 0)
                best = j;
        }
        swap(i, best);
    }
}

void CameraList::sort(Camera_Attribute attr, Sort_Order order)
{
    if (order != SORT_ASCENDING && order != SORT_DESCENDING)
        return;
    // Every pair compares equal: each position keeps its camera.
    if (attr != CAM_ATTR_NAME && attr != CAM_ATTR_LONGITUDE)
        return;
    if (m_count < 2)
        return;
    try {
        sortByClasses(attr, order);
    } catch (const std::bad_alloc&) {
        // Every allocation comes before the first move: the list is unchanged.
        Log::write("Out of memory sorting the camera list; its order is kept.");
    }
}

void CameraList::sortByClasses(Camera_Attribute attr, Sort_Order order)
{

    const uint32_t n = m_count;
    std::vector<SortKey> keys(n);
    for (uint32_t p = 0; p < n; p++) {
        const Camera* c = m_items[p];
        // NaN compares equal to everything, which is no strict weak order.
        if (std::isnan(c->getLongitude())) {
            keys.clear();
            selectionSort(attr, order);
            return;
        }
        keys[p] = makeKey(c->getName() ? c->getName() : "", c->getLongitude(), p);
    }

    // Classes in the order the selection sort takes them; within a class by position.
    const bool descending = order == SORT_DESCENDING;
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        int c = compareKeys(a, b, attr, m_items);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.position < b.position;
    });

    // heap holds each class's member positions in one segment, classStart[k]
    // .. classStart[k] + classSize[k]; sorted ascending, each is a min-heap.
    std::vector<uint32_t> heap(n);
    std::vector<uint32_t> classAt(n); // class of the camera now at each position
    std::vector<uint32_t> classStart;
    std::vector<uint32_t> classSize;
    for (uint32_t r = 0; r < n; r++) {
        if (r == 0 || compareKeys(keys[r - 1], keys[r], attr, m_items) != 0) {
            classStart.push_back(r);
            classSize.push_back(0);
        }
        uint32_t k = static_cast<uint32_t>(classStart.size() - 1);
        heap[r] = keys[r].position;
        classAt[keys[r].position] = k;
        classSize[k]++;
    }
    keys.clear();
    keys.shrink_to_fit();

    auto popMin = [&](uint32_t k) {
        uint32_t* first = heap.data() + classStart[k];
        uint32_t* last = first + classSize[k];
        std::pop_heap(first, last, std::greater<uint32_t>());
        classSize[k]--;
        return *(last - 1);
    };
    auto push = [&](uint32_t k, uint32_t position) {
        uint32_t* first = heap.data() + classStart[k];
        first[classSize[k]++] = position;
        std::push_heap(first, first + classSize[k], std::greater<uint32_t>());
    };

    uint32_t current = 0;
    for (uint32_t i = 0; i < n; i++) {
        while (classSize[current] == 0)
            current++;
        uint32_t best = popMin(current);
        if (best == i)
            continue;
        // The camera at i belongs to a later class; position i is its heap's minimum.
        uint32_t displaced = classAt[i];
        popMin(displaced);
        push(displaced, best);
        classAt[best] = displaced;
        Camera* t = m_items[i];
        m_items[i] = m_items[best];
        m_items[best] = t;
    }
}
