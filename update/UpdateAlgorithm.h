// One pass of the catalogue update: download one list of the update server
// ("addlist.dat", "modifylist.dat" or "removelist.dat") into the working
// directory, read it, count the changes it would make, let a verify function
// accept that count, and apply them. Subclasses count and apply; one object
// serves one run of one list, on the scheduler thread at start-up.
#pragma once

#include "catalogue/CameraList.h"
#include "net/HTTPConnection.h"

// Gets the change count; true to go ahead.
using VerifyFunc = bool (*)(int count);

class UpdateAlgorithm {
public:
    // Results of SaveFileFromURL.
    enum {
        SAVE_OK = 0,
        SAVE_FILE_FAILED = 10, // the file could not be written
        SAVE_RETRIEVE_FAILED = 20, // request or response failed, or the server answered with an error status
        SAVE_SETUP_FAILED = 30, // the connection could not be set up (bad or overlong URL)
    };

    // The lists are not owned and must outlive the object. baseURL ends with
    // "/"; one that does not fit 255 characters makes every download refused.
    UpdateAlgorithm(CameraList* active, CameraList* inactive, const char* baseURL);
    // The base URL of the configured update server.
    UpdateAlgorithm(CameraList* active, CameraList* inactive);
    virtual ~UpdateAlgorithm() = default;

    virtual int getChangeCount(CameraList* remote) = 0;
    virtual void executeChanges(CameraList* remote) = 0;

    // Downloads url into path, replacing it only when the whole content has
    // arrived with a 2xx status. err (may be null) gets the HTTP error code.
    static int SaveFileFromURL(const char* url, const char* path, Http_Error_Code* err = nullptr);
    // The base URL followed by remoteName, saved to localPath.
    int SaveRemoteCameraList(const char* remoteName, const char* localPath);
    // True when neither list holds a camera with the same URL.
    bool CameraNotInLists(const Camera* camera) const;
    // Downloads remoteName under its own name (an earlier run's file is used
    // when that fails), reads it, and applies it when the count is positive
    // and verify (if given) accepts it.
    void ProcessCameraList(const char* remoteName, VerifyFunc verify);

    const char* getBaseURL() const { return m_baseURL; }

protected:
    CameraList* m_active;
    CameraList* m_inactive;
    char m_baseURL[256];
};
