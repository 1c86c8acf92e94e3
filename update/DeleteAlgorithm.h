// Removes from both lists every camera whose name and URL equal a remote
// camera's. Removed cameras are deleted, not moved to the inactive list.
#pragma once

#include "update/UpdateAlgorithm.h"

class DeleteAlgorithm : public UpdateAlgorithm {
public:
    DeleteAlgorithm(CameraList* active, CameraList* inactive, const char* baseURL)
        : UpdateAlgorithm(active, inactive, baseURL)
    {
    }
    DeleteAlgorithm(CameraList* active, CameraList* inactive)
        : UpdateAlgorithm(active, inactive)
    {
    }

    // Over all remote cameras, the matching cameras of both lists.
    int getChangeCount(CameraList* remote) override;
    void executeChanges(CameraList* remote) override;

    // Equal names and equal URLs, byte for byte.
    static bool NameAndURLMatch(const Camera* a, const Camera* b);
};
