// Applies pairs of (old record, new record) to the active list: entry 2k of
// the remote list is an old record, entry 2k + 1 its new record, and a last
// unpaired entry is ignored. Cameras of the inactive list are never changed.
#pragma once

#include "update/UpdateAlgorithm.h"

class ModifyAlgorithm : public UpdateAlgorithm {
public:
    ModifyAlgorithm(CameraList* active, CameraList* inactive, const char* baseURL)
        : UpdateAlgorithm(active, inactive, baseURL)
    {
    }
    ModifyAlgorithm(CameraList* active, CameraList* inactive)
        : UpdateAlgorithm(active, inactive)
    {
    }

    // Over all pairs, the active cameras equal to the pair's old record.
    int getChangeCount(CameraList* remote) override;
    // Pair after pair; a camera changed by one pair can match a later one.
    void executeChanges(CameraList* remote) override;

    // Each field of target (name, page URL, URL, longitude) that equals
    // oldRecord's becomes newRecord's.
    static void ModifyCamera(Camera* target, const Camera* oldRecord, const Camera* newRecord);
};
