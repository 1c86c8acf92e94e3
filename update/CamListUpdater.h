// The running viewer reaches only updateDeletes (the start-up update, when
// removes are accepted); updateAdds and updateModifies are there for
// completeness.
//
// Runs the add, modify and remove passes of the catalogue update over one
// pair of lists, each with its remote list and verify function. Lives on the
// scheduler thread's stack during the start-up update.
#pragma once

#include "update/UpdateAlgorithm.h"

class CamListUpdater {
public:
    // A null verify function applies that pass without asking. Note the
    // order add, modify, remove. The lists are not owned.
    CamListUpdater(CameraList* active, CameraList* inactive, VerifyFunc addVerify, VerifyFunc modifyVerify,
                   VerifyFunc deleteVerify, const char* baseURL);

    void update(UpdateAlgorithm* algorithm, const char* remoteName, VerifyFunc verify);
    void updateAdds(); // "addlist.dat"
    void updateModifies(); // "modifylist.dat"
    void updateDeletes(); // "removelist.dat"

private:
    CameraList* m_active;
    CameraList* m_inactive;
    VerifyFunc m_addVerify;
    VerifyFunc m_deleteVerify;
    VerifyFunc m_modifyVerify;
    char m_baseURL[256];
};

// Logs "<count> <what>" and accepts: updates are never confirmed by the user.
bool GenericVerifyFunc(const char* what, int count);
bool AddVerifyFunc(int count); // "adds"
bool ModifyVerifyFunc(int count); // "modifies"
bool DeleteVerifyFunc(int count); // "removes"
