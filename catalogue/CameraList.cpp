/*
 * Keeps owned camera pointers in a growable array whose first m_count slots are in use. Cameras
 * enter through addCamera(), which takes a camera over even when it fails, so a caller must not
 * use or delete it after a false return. Removal deletes cameras and closes the gaps, and adds and
 * removals both raise m_revision. A failed array allocation leaves a null array with capacity 0, a
 * valid empty list.
 */
#include "catalogue/CameraList.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr unsigned int kInitialCapacity = 10;

Camera** newSlots(unsigned int n)
{
    Camera** slots = new (std::nothrow) Camera*[n];
    if (slots)
        std::memset(slots, 0, sizeof(Camera*) * n);
    return slots;
}

} // namespace

CameraList::CameraList()
{
    initEmpty();
}

CameraList::CameraList(const char* path)
{
    initEmpty();
    read(path);
}

// A camera that cannot be copied is skipped, so the new list can be shorter than other.
CameraList::CameraList(const CameraList* other)
{
    if (!other || other->m_capacity == 0) {
        initEmpty();
        if (!other)
            return;
    } else {
        m_items = newSlots(other->m_capacity);
        m_capacity = m_items ? other->m_capacity : 0;
    }
    // Stands in for a failed allocation: the list grows again on the next append.
    if (!m_items)
        return;
    for (unsigned int i = 0; i < other->m_count; i++) {
        Camera_Error_Code err = CAM_SUCCESS;
        Camera* copy = new (std::nothrow) Camera(other->m_items[i], &err);
        if (!copy)
            continue;
        if (err != CAM_SUCCESS) {
            delete copy;
            continue;
        }
        addCamera(copy);
    }
}

CameraList::~CameraList()
{
    for (unsigned int i = 0; i < m_count; i++)
        delete m_items[i];
    delete[] m_items;
}

void CameraList::initEmpty()
{
    m_items = newSlots(kInitialCapacity);
    m_capacity = m_items ? kInitialCapacity : 0;
    m_count = 0;
}

bool CameraList::grow()
{
    // Beyond this bound 2 * m_capacity + 1 would wrap around. The + 1 lets a list of capacity 0
    // grow to 1.
    if (m_capacity > (UINT_MAX - 1) / 2)
        return false;
    unsigned int capacity = 2 * m_capacity + 1;
    Camera** slots = newSlots(capacity);
    if (!slots)
        return false;
    // Only pointers move, so a Camera* obtained earlier stays valid when the list grows.
    if (m_count)
        std::memcpy(slots, m_items, sizeof(Camera*) * m_count);
    delete[] m_items;
    m_items = slots;
    m_capacity = capacity;
    return true;
}

bool CameraList::addCamera(Camera* camera)
{
    if (!camera)
        return false;
    if (m_count >= m_capacity && !grow()) {
        delete camera;
        return false;
    }
    m_items[m_count++] = camera;
    ++m_revision;
    return true;
}

// Scans the list from the start, so the cost grows with its size. A null URL matches an empty one.
bool CameraList::cameraInList(const Camera* camera) const
{
    if (!camera)
        return false;
    const char* url = camera->getURL() ? camera->getURL() : "";
    for (unsigned int i = 0; i < m_count; i++) {
        const char* other = m_items[i]->getURL() ? m_items[i]->getURL() : "";
        if (std::strcmp(url, other) == 0)
            return true;
    }
    return false;
}

void CameraList::removeCameraAt(unsigned int i)
{
    if (i >= m_count)
        return;
    delete m_items[i];
    // With 5 cameras and i = 1, the 3 pointers in slots 2 to 4 move to 1 to 3, and slot 4 is
    // cleared.
    std::memmove(m_items + i, m_items + i + 1, sizeof(Camera*) * (m_count - i - 1));
    m_items[--m_count] = nullptr;
    ++m_revision;
}

// kept never passes i, so a write lands only on slots already judged: removing slots 1 and 3 of 5
// leaves kept at 3. During the pass the array still holds pointers to deleted cameras, so remove()
// must not look into this list.
unsigned int CameraList::removeCamerasWhere(const std::function<bool(const Camera*)>& remove)
{
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_count; i++) {
        if (remove(m_items[i]))
            delete m_items[i];
        else
            m_items[kept++] = m_items[i];
    }
    unsigned int removed = m_count - kept;
    for (unsigned int i = kept; i < m_count; i++)
        m_items[i] = nullptr;
    m_count = kept;
    if (removed)
        ++m_revision;
    return removed;
}

void CameraList::swap(unsigned int i, unsigned int j)
{
    if (i >= m_count || j >= m_count)
        return;
    Camera* t = m_items[i];
    m_items[i] = m_items[j];
    m_items[j] = t;
}

void CameraList::stripTrailingCRLF(char* line)
{
    if (!line)
        return;
    size_t n = std::strlen(line);
    // Works back from the end, so a CR inside the text stays; a line of nothing but line ends
    // becomes "".
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = '\0';
}
