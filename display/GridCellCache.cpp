/*
 * Hands the grid its fitted pictures, reusing a kept cell while the file on disk still has the
 * same identity. fittedCell stats the file, compares the whole key with the kept entries, and on a
 * miss loads, fits and appends a new one. Each successful request marks its entry as used;
 * endComposition then keeps the marked entries, clears their marks and destroys the rest. It must
 * therefore run after the last cell of a composition has been drawn.
 */
#include "display/GridCellCache.h"

#include <pthread.h>
#include <sys/stat.h>

#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "imaging/Image.h"

bool GridCellCache::Key::operator==(const Key& other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs && cellWidth == other.cellWidth && cellHeight == other.cellHeight
        && keepAspect == other.keepAspect && fileName == other.fileName;
}

// Constructor and destructor are defined here because the header only forward-declares Image, and
// destroying a unique_ptr<Image> needs the complete type.
GridCellCache::GridCellCache() = default;
GridCellCache::~GridCellCache() = default;

bool GridCellCache::identify(const char* fileName, Key& key)
{
    struct stat st;
    if (::stat(fileName, &st) != 0)
        return false;
    key.fileName = fileName;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = st.st_size;
    key.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    key.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

Image* GridCellCache::fittedCell(const char* fileName, long cellWidth, long cellHeight, bool keepAspect,
                                 Bmp_Error_Code* err)
{
    *err = Bmp_Success;
    Key key;
    key.cellWidth = cellWidth;
    key.cellHeight = cellHeight;
    key.keepAspect = keepAspect;
    const bool known = fileName && identify(fileName, key);
    if (known) {
        for (Entry& e : m_entries) {
            if (e.key == key) {
                e.used = true;
                return e.cell.get();
            }
        }
    }
    // Loaded exactly as an uncached grid loads it: any failure is the file's.
    auto cell = std::make_unique<Image>(fileName ? fileName : "", err);
    if (*err != Bmp_Success)
        return nullptr;
    if (keepAspect) {
        Log::write("Resizing image, maintaining aspect ratio");
        cell->ResizeKeepAspectRatio(cellWidth, cellHeight, err);
    } else {
        Log::write("Resizing image");
        cell->Resize(cellWidth, cellHeight, err);
    }
    if (*err != Bmp_Success)
        return nullptr;
    ++m_loads;
    Entry entry;
    entry.used = true;
    entry.cell = std::move(cell);
    // A file replaced while it was read is shown as read but not kept: its
    // name may already stand for the next picture.
    Key after = key;
    // Such an entry is still stored, because the returned pointer needs an owner. The width of -1
    // tells endComposition to drop it even though it was used.
    if (!known || !identify(fileName, after) || !(after == key)) {
        entry.key = Key(); // never matches a file that exists
        entry.key.cellWidth = -1;
    } else {
        entry.key = std::move(key);
    }
    // Growing the vector moves the unique_ptrs, not the images, so pointers returned earlier in
    // the composition stay valid.
    m_entries.push_back(std::move(entry));
    return m_entries.back().cell.get();
}

void GridCellCache::endComposition()
{
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (Entry& e : m_entries) {
        if (e.used && e.key.cellWidth >= 0) {
            e.used = false;
            kept.push_back(std::move(e));
        }
    }
    m_entries = std::move(kept);
}

void GridCellCache::clear()
{
    m_entries.clear();
}

GridCellCache& gridCellCache()
{
    static GridCellCache* cache = new GridCellCache; // download threads may run during static exit
    return *cache;
}

void forgetGridCells()
{
    LockGuard hold(mutexWallpaperProcessing);
    // Pointers obtained from fittedCell dangle after this.
    gridCellCache().clear();
}
