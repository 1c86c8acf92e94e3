/*
 * Finds the remote cameras whose URL neither local list holds and appends copies of them to the
 * active list. Counting and applying each build the same URL table first, then walk the remote
 * list against it. The table's keys point into the remote cameras' own strings, so the remote list
 * must stay unchanged while a table is in use.
 */
#include "update/AddAlgorithm.h"

#include "update/CameraKeys.h"

#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// URL of each remote camera -> whether a camera of the two lists has it.
using UrlsSeen = std::unordered_map<std::string_view, bool>;

UrlsSeen remoteUrlsSeen(CameraList* remote, CameraList* active, CameraList* inactive)
{
    UrlsSeen seen;
    seen.reserve(remote->getSize());
    // Duplicate URLs share one entry, and a null URL counts as an empty one.
    for (unsigned int i = 0; i < remote->getSize(); i++)
        seen.emplace(camerakeys::text(remote->getCameraAt(i)->getURL()), false);
    for (CameraList* list : { active, inactive }) {
        for (unsigned int i = 0; list && i < list->getSize(); i++) {
            auto it = seen.find(camerakeys::text(list->getCameraAt(i)->getURL()));
            if (it != seen.end())
                it->second = true;
        }
    }
    return seen;
}

} // namespace

int AddAlgorithm::getChangeCount(CameraList* remote)
{
    if (!remote)
        return 0;
    UrlsSeen seen = remoteUrlsSeen(remote, m_active, m_inactive);
    int count = 0;
    // Entries are not marked here: for remote URLs A, A, B with B already listed the count is 2,
    // though executeChanges adds A once.
    for (unsigned int i = 0; i < remote->getSize(); i++)
        if (!seen[camerakeys::text(remote->getCameraAt(i)->getURL())])
            camerakeys::addSaturating(count, 1);
    return count;
}

void AddAlgorithm::executeChanges(CameraList* remote)
{
    if (!remote || !m_active)
        return;
    UrlsSeen seen = remoteUrlsSeen(remote, m_active, m_inactive);
    for (unsigned int i = 0; i < remote->getSize(); i++) {
        Camera* candidate = remote->getCameraAt(i);
        bool& inLists = seen[camerakeys::text(candidate->getURL())];
        if (inLists)
            continue;
        Camera_Error_Code err = CAM_SUCCESS;
        Camera* copy = new (std::nothrow) Camera(candidate, &err);
        if (!copy)
            continue;
        // The flag stays false after a failed copy, so a later duplicate of the URL gets another
        // try.
        if (err != CAM_SUCCESS) {
            delete copy;
            continue;
        }
        // Later remote cameras with this URL now find it in the active list.
        if (m_active->addCamera(copy))
            inLists = true;
    }
}
