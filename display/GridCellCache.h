// The fitted cells of the last grid, so that a refresh decodes only the
// pictures that are new since the one before.
//
// A cell is a picture file loaded and fitted to the cell size, before its
// caption: captions (which may change from one refresh to the next) are
// drawn on a copy. A cell is found again by everything that decides its
// pixels: the file's name, device, inode, size, modification and change
// times, the cell size and whether the aspect ratio is kept. A file replaced under the
// same name (the next picture of the same camera) is therefore loaded anew.
//
// Not locked: the one cache of the display step is used under
// mutexWallpaperProcessing.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "imaging/Bitmap.h"

class Image;

class GridCellCache {
public:
    GridCellCache();
    ~GridCellCache();
    GridCellCache(const GridCellCache&) = delete;
    GridCellCache& operator=(const GridCellCache&) = delete;

    // The picture in fileName fitted to cellWidth x cellHeight (the aspect
    // ratio kept or not), from the cache or loaded and fitted now. Null, with
    // err set, when the file cannot be read or fitted; failures are not kept.
    // The cell stays owned by the cache until endComposition().
    Image* fittedCell(const char* fileName, long cellWidth, long cellHeight, bool keepAspect,
                      Bmp_Error_Code* err);

    // Lets go of every cell the composition just finished did not ask for:
    // the cache holds the current layout's cells and no more.
    void endComposition();
    // Lets go of every cell.
    void clear();

    int size() const { return static_cast<int>(m_entries.size()); }
    // Cells loaded and fitted (not found in the cache) since the cache was made.
    long loadsForTesting() const { return m_loads; }

private:
    struct Key {
        std::string fileName;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        long cellWidth = 0;
        long cellHeight = 0;
        bool keepAspect = false;
        bool operator==(const Key& other) const;
    };
    struct Entry {
        Key key;
        std::unique_ptr<Image> cell;
        bool used = false;
    };
    static bool identify(const char* fileName, Key& key);

    std::vector<Entry> m_entries;
    long m_loads = 0;
};

// The display step's cache (see showTiledDesktop).
GridCellCache& gridCellCache();
// Empties it, under mutexWallpaperProcessing: a single-picture layout keeps
// no cells, and a benchmark can time a whole composition.
void forgetGridCells();
