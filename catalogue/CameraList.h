// An ordered, growable list of owned cameras, with its sort and the camera
// list file ("image.dat", "inactive.dat", and the update server's lists).
// Not locked: only the scheduler thread builds, changes, sorts and writes the
// catalogue lists.
#pragma once

#include "catalogue/Camera.h"

#include <functional>

class CameraList {
public:
    CameraList();
    // An empty list, then read(path); a failed read leaves it empty.
    explicit CameraList(const char* path);
    // Deep copy: same capacity (10 when other's is 0), a new camera per slot.
    explicit CameraList(const CameraList* other);
    ~CameraList();

    CameraList(const CameraList&) = delete;
    CameraList& operator=(const CameraList&) = delete;

    unsigned int getSize() const { return m_count; }
    unsigned int getCapacity() const { return m_capacity; }
    // The camera in slot i, still owned by the list; null when i >= size.
    Camera* getCameraAt(unsigned int i) const { return i < m_count ? m_items[i] : nullptr; }

    // Appends and takes ownership; no duplicate check. Grows 10, 21, 43, 87, ...
    // When the array cannot grow the camera is deleted and false returned.
    bool addCamera(Camera* camera);
    // True when some camera has a byte-wise equal URL.
    bool cameraInList(const Camera* camera) const;
    // Deletes slot i and moves the later cameras down; nothing when i >= size.
    void removeCameraAt(unsigned int i);
    // Deletes every camera for which remove() is true, in one pass, keeping
    // the order of the others. Returns how many were removed.
    unsigned int removeCamerasWhere(const std::function<bool(const Camera*)>& remove);
    // Callers pass indices below the size.
    void swap(unsigned int i, unsigned int j);

    // The order of a selection sort that swaps the first best camera into
    // place (not stable), reached in n log n. Other attr/order values: no change.
    void sort(Camera_Attribute attr, Sort_Order order);
    // The selection sort itself, O(n^2); the fast sort falls back to it when
    // the comparison is not a strict weak order: NaN longitudes, which only
    // code can set (the file reader takes "nan" as 0).
    void selectionSort(Camera_Attribute attr, Sort_Order order);

    // How the last read() went. Anything but Whole or Missing means the list
    // is no full copy of the file: writing it back would lose cameras.
    enum class ReadOutcome {
        Whole, // every record of the file is in the list
        Missing, // nothing at that path (a link to nowhere is Unreadable)
        Unreadable, // cannot be opened or read: rights, a dangling link, a loop, I/O error
        NotACameraList, // empty, or a version line other than 1
        Partial, // read, but not all of it is in the list (see ReadReport::line)
    };
    struct ReadReport {
        ReadOutcome outcome = ReadOutcome::Missing;
        unsigned long line = 0; // Partial: the line where the first loss is
        int error = 0; // errno of an Unreadable file
    };
    static const char* describe(ReadOutcome outcome);

    // Appends the cameras of a camera list file. 0 on success; 1 when the file
    // cannot be opened, is empty or its version line is not 1 (nothing added).
    // A leading UTF-8 byte-order mark is skipped; lines end with LF, CR LF, or
    // CR alone when the first line ends so. Lines beyond 1022 characters are
    // cut; a record cut short at the end is dropped; a longitude that is not
    // a number reads as 0; an empty line ended by LF alone ends the list.
    // Every such loss, and text after that empty line, makes the read
    // Partial (lastRead()). Never writes.
    int read(const char* path);
    const ReadReport& lastRead() const { return m_lastRead; }
    // Counts changes of membership (adds and removes, not sorting); callers
    // compare two values to tell whether the list changed in between.
    unsigned long revision() const { return m_revision; }
    // For changes made to cameras in place.
    void markChanged() { ++m_revision; }
    // Replaces the file with the list, atomically (temporary file, fsync,
    // rename). 0 on success; 1 when it cannot be written.
    int write(const char* path) const;

    // Removes every CR and LF from the end of line.
    static void stripTrailingCRLF(char* line);

private:
    void initEmpty();
    // The fast sort; throws std::bad_alloc before changing anything.
    void sortByClasses(Camera_Attribute attr, Sort_Order order);
    bool grow();

    Camera** m_items = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_count = 0;
    unsigned long m_revision = 0;
    ReadReport m_lastRead;
};
