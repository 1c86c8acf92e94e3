// Appends to the active list copies of the remote cameras whose URL is in
// neither list; a URL listed twice is added once.
#pragma once

#include "update/UpdateAlgorithm.h"

class AddAlgorithm : public UpdateAlgorithm {
public:
    AddAlgorithm(CameraList* active, CameraList* inactive, const char* baseURL)
        : UpdateAlgorithm(active, inactive, baseURL)
    {
    }
    AddAlgorithm(CameraList* active, CameraList* inactive)
        : UpdateAlgorithm(active, inactive)
    {
    }

    // Remote cameras whose URL is in neither list, duplicates counted each.
    int getChangeCount(CameraList* remote) override;
    void executeChanges(CameraList* remote) override;
};
