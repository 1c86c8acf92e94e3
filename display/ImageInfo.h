// One download slot, handed by the scheduler to a download thread.
#pragma once

#include <atomic>

// Every field but bDone and bDownloading is written by the scheduler only
// while no thread of the slot runs; bDone is set last by the slot's own
// thread.
struct ImageInfo {
    ImageInfo()
        : iCameraIndex(-1)
        , bDone(true)
    {
        szURL[0] = szName[0] = '\0';
    }

    char szURL[512];
    char szName[512];
    int iCameraIndex; // -1 while the slot has never been used
    // The camera's own number for its download file; it keeps it while
    // cameras before it leave the list (and its index moves). -1: the index.
    int iFileNumber = -1;
    std::atomic<bool> bDone; // no download thread of this slot is running
    // Raised by the scheduler as it hands the camera out, lowered by the
    // slot's thread once the download itself has ended (the picture may
    // still be composed and held): no second slot fetches the camera before.
    std::atomic<bool> bDownloading { false };
};
