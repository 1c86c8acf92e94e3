#include "update/DeleteAlgorithm.h"

#include "update/CameraKeys.h"

#include <unordered_map>

namespace {

using camerakeys::NameUrl;
using camerakeys::NameUrlHash;

// (name, URL) of the remote cameras -> how often the remote list names it.
using RemoteKeys = std::unordered_map<NameUrl, long long, NameUrlHash>;

RemoteKeys remoteKeys(CameraList* remote)
{
    RemoteKeys keys;
    keys.reserve(remote->getSize());
    for (unsigned int i = 0; i < remote->getSize(); i++)
        keys[NameUrl(remote->getCameraAt(i))]++;
    return keys;
}

} // namespace

bool DeleteAlgorithm::NameAndURLMatch(const Camera* a, const Camera* b)
{
    return a && b && NameUrl(a) == NameUrl(b);
}

int DeleteAlgorithm::getChangeCount(CameraList* remote)
{
    if (!remote)
        return 0;
    RemoteKeys keys = remoteKeys(remote);
    int count = 0;
    for (CameraList* list : { m_active, m_inactive }) {
        for (unsigned int i = 0; list && i < list->getSize(); i++) {
            auto it = keys.find(NameUrl(list->getCameraAt(i)));
            if (it != keys.end())
                camerakeys::addSaturating(count, it->second);
        }
    }
    return count;
}

void DeleteAlgorithm::executeChanges(CameraList* remote)
{
    if (!remote)
        return;
    // Removing each match in turn leaves each list without every camera that
    // matches some remote camera, the others in their order: one pass does it.
    RemoteKeys keys = remoteKeys(remote);
    auto matches = [&](const Camera* c) { return keys.count(NameUrl(c)) != 0; };
    if (m_active)
        m_active->removeCamerasWhere(matches);
    if (m_inactive)
        m_inactive->removeCamerasWhere(matches);
}
