#include "display/GridCellCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

std::unique_ptr<Image> GridCellCache::loadFitted(const char* fileName, long cellWidth, long cellHeight, bool keepAspect,
                                                 Bmp_Error_Code* err)
{
    *err = Bmp_Success;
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
    return cell;
}

namespace {

bool colourPlanes(Image& picture, Bitmap* (&planes)[3])
{
    if (picture.GetColorTypeValue() != Image_Color_TrueColor)
        return false;
    for (int p = 0; p < 3; ++p)
        if (!(planes[p] = picture.GetPlane(p)))
            return false;
    return true;
}

} // namespace

std::unique_ptr<Image> GridCellCache::beginComposition(long width, long height, int grid,
                                                       const std::vector<std::string>& files, long cellWidth,
                                                       long cellHeight, bool keepAspect)
{
    std::unique_ptr<Image> canvas;
    {
        std::lock_guard<std::mutex> lock(m_canvasMutex);
        canvas = std::move(m_canvas);
        m_lent = nullptr;
    }
    if (!canvas || width != m_width || height != m_height || grid != m_grid || canvas->GetWidth() != width
        || canvas->GetHeight() != height || canvas->GetColorTypeValue() != Image_Color_TrueColor) {
        // Its cells are gone with it: the next canvas starts black.
        canvas.reset();
        m_cells.clear();
    }
    m_blackCanvas = !canvas;
    m_width = width;
    m_height = height;
    m_grid = grid;
    m_files = files;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_keepAspect = keepAspect;
    const int cells = static_cast<int>(files.size());
    m_next.assign(files.size(), Cell());
    m_from.assign(files.size(), -1);
    // Where each cell's picture is on the kept canvas, if anywhere.
    for (int k = 0; k < cells; ++k) {
        Key key;
        key.cellWidth = cellWidth;
        key.cellHeight = cellHeight;
        key.keepAspect = keepAspect;
        if (!identify(files[static_cast<size_t>(k)].c_str(), key))
            continue;
        for (size_t m = 0; m < m_cells.size(); ++m)
            if (m_cells[m].known && m_cells[m].key == key) {
                m_from[static_cast<size_t>(k)] = static_cast<int>(m);
                break;
            }
    }
    // Cell k is written after every cell that takes its picture from k's
    // place. Each cell takes from at most one place, so what is left when no
    // cell is free is a cycle (pictures that swapped places): one of its
    // cells is loaded again instead, which frees the rest.
    std::vector<int> readers(files.size(), 0);
    auto reads = [&](int r) { return m_from[static_cast<size_t>(r)] >= 0 && m_from[static_cast<size_t>(r)] != r && m_from[static_cast<size_t>(r)] < cells; };
    for (int r = 0; r < cells; ++r)
        if (reads(r))
            ++readers[static_cast<size_t>(m_from[static_cast<size_t>(r)])];
    m_order.clear();
    std::vector<bool> done(files.size(), false);
    while (static_cast<int>(m_order.size()) < cells) {
        int next = -1;
        for (int k = 0; k < cells && next < 0; ++k)
            if (!done[static_cast<size_t>(k)] && readers[static_cast<size_t>(k)] == 0)
                next = k;
        if (next < 0) {
            for (int k = 0; k < cells && next < 0; ++k)
                if (!done[static_cast<size_t>(k)] && reads(k))
                    next = k;
            if (next < 0) { // cannot happen; the order stays whole regardless
                for (int k = 0; k < cells; ++k)
                    if (!done[static_cast<size_t>(k)])
                        m_from[static_cast<size_t>(k)] = -1, readers[static_cast<size_t>(k)] = 0;
                continue;
            }
            --readers[static_cast<size_t>(m_from[static_cast<size_t>(next)])];
            m_from[static_cast<size_t>(next)] = -1; // loaded again; no longer reads
            continue;
        }
        done[static_cast<size_t>(next)] = true;
        m_order.push_back(next);
        if (reads(next))
            --readers[static_cast<size_t>(m_from[static_cast<size_t>(next)])];
    }
    return canvas;
}

std::unique_ptr<Image> GridCellCache::fittedCell(Image& canvas, int cell, long x, long y, Bmp_Error_Code* err)
{
    *err = Bmp_Success;
    if (cell < 0 || static_cast<size_t>(cell) >= m_next.size())
        return nullptr;
    const char* fileName = m_files[static_cast<size_t>(cell)].c_str();
    Cell& next = m_next[static_cast<size_t>(cell)];
    next = Cell();
    Bitmap* planes[3];
    const bool colour = colourPlanes(canvas, planes);
    Key key;
    key.cellWidth = m_cellWidth;
    key.cellHeight = m_cellHeight;
    key.keepAspect = m_keepAspect;
    const bool known = identify(fileName, key);
    // From the last grid, or from a cell of this one that showed the same
    // file (its place is final once composed).
    const Cell* source = nullptr;
    const int from = m_from[static_cast<size_t>(cell)];
    if (from >= 0)
        source = &m_cells[static_cast<size_t>(from)];
    for (size_t m = 0; !source && known && m < m_next.size(); ++m)
        if (m_next[m].known && m_next[m].key == key)
            source = &m_next[m];
    if (source && colour) {
        // The cell as pasted, its caption taken off.
        const Cell& kept = *source;
        auto fitted = std::make_unique<Image>(kept.width, kept.height, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, err);
        Bitmap* out[3];
        if (*err == Bmp_Success && colourPlanes(*fitted, out)) {
            for (int p = 0; p < 3; ++p)
                for (long c = 0; c < kept.width; ++c)
                    std::memcpy(out[p]->GetColumn(c), planes[p]->GetColumn(kept.x + c) + kept.y, static_cast<size_t>(kept.height));
            for (const Patch& patch : kept.patches) {
                const unsigned char* samples = patch.samples.data();
                for (int p = 0; p < 3; ++p)
                    for (long c = 0; c < patch.w; ++c, samples += patch.h)
                        std::memcpy(out[p]->GetColumn(patch.x + c) + patch.y, samples, static_cast<size_t>(patch.h));
            }
            Cell taken;
            taken.pending = true;
            taken.key = kept.key;
            taken.width = kept.width;
            taken.height = kept.height;
            taken.x = x;
            taken.y = y;
            next = std::move(taken);
            // Black round where the captioned cell goes, as on a new canvas
            // (what was in its place before may have been larger).
            clearPlace(planes, canvas, x, y, kept.width, kept.height);
            return fitted;
        }
        *err = Bmp_Success;
    }
    // Black first, as on a new canvas: the picture may be smaller or fail.
    if (colour)
        clearPlace(planes, canvas, x, y, 0, 0);
    // Loaded exactly as an uncached grid loads it: any failure is the file's.
    auto fitted = loadFitted(fileName, m_cellWidth, m_cellHeight, m_keepAspect, err);
    if (!fitted)
        return nullptr;
    ++m_loads;
    // A file replaced while it was read is shown as read but not kept: its
    // name may already stand for the next picture. A grey picture is not
    // kept either: the canvas holds it in colour.
    Key after = key;
    Bitmap* fittedPlanes[3];
    if (known && identify(fileName, after) && after == key && colourPlanes(*fitted, fittedPlanes)) {
        next.pending = true;
        next.key = std::move(key);
        next.width = fitted->GetWidth();
        next.height = fitted->GetHeight();
        next.x = x;
        next.y = y;
    }
    return fitted;
}

void GridCellCache::clearPlace(Bitmap* const (&planes)[3], Image& canvas, long x, long y, long keepWidth,
                               long keepHeight) const
{
    if (m_blackCanvas)
        return; // a new canvas, each place written once
    const long x1 = std::min(x + m_cellWidth, canvas.GetWidth()), y1 = std::min(y + m_cellHeight, canvas.GetHeight());
    if (y1 <= y)
        return;
    for (int p = 0; p < 3; ++p)
        for (long c = std::max(0L, x); c < x1; ++c) {
            // Under the kept part only the rows below it.
            const long from = c < x + keepWidth ? std::min(y + keepHeight, y1) : y;
            if (from < y1)
                std::memset(planes[p]->GetColumn(c) + from, 0, static_cast<size_t>(y1 - from));
        }
}

void GridCellCache::leaveBlack(Image& canvas, int cell, long x, long y)
{
    if (cell >= 0 && static_cast<size_t>(cell) < m_next.size())
        m_next[static_cast<size_t>(cell)] = Cell();
    Bitmap* planes[3];
    if (colourPlanes(canvas, planes))
        clearPlace(planes, canvas, x, y, 0, 0);
}

bool GridCellCache::unchanged(int cell, const std::string& caption)
{
    if (cell < 0 || static_cast<size_t>(cell) >= m_next.size() || m_from[static_cast<size_t>(cell)] != cell)
        return false;
    const Cell& kept = m_cells[static_cast<size_t>(cell)];
    if (!kept.known || kept.caption != caption)
        return false;
    m_next[static_cast<size_t>(cell)] = kept;
    return true;
}

void GridCellCache::captioned(int cell, Image& fitted, Image& withCaption, const std::string& caption)
{
    if (cell < 0 || static_cast<size_t>(cell) >= m_next.size())
        return;
    Cell& kept = m_next[static_cast<size_t>(cell)];
    Bitmap* before[3];
    Bitmap* after[3];
    if (!kept.pending || !colourPlanes(fitted, before) || !colourPlanes(withCaption, after) || fitted.GetWidth() != kept.width
        || fitted.GetHeight() != kept.height || withCaption.GetWidth() != kept.width || withCaption.GetHeight() != kept.height) {
        kept = Cell();
        return;
    }
    // Per row, the columns the caption changed; then runs of such rows, each
    // kept as one rectangle of the picture before the caption.
    const long w = kept.width, h = kept.height;
    std::vector<long> first(static_cast<size_t>(h), w), last(static_cast<size_t>(h), -1);
    for (int p = 0; p < 3; ++p)
        for (long c = 0; c < w; ++c) {
            const unsigned char* a = before[p]->GetColumn(c);
            const unsigned char* b = after[p]->GetColumn(c);
            if (std::memcmp(a, b, static_cast<size_t>(h)) == 0)
                continue;
            // A caption changes a few rows of a column: eight rows at a time
            // are passed over where they are the same.
            for (long r = 0; r < h;) {
                if (r + 8 <= h) {
                    std::uint64_t x, y;
                    std::memcpy(&x, a + r, 8);
                    std::memcpy(&y, b + r, 8);
                    if (x == y) {
                        r += 8;
                        continue;
                    }
                }
                for (const long end = std::min(h, r + 8); r < end; ++r)
                    if (a[r] != b[r]) {
                        first[static_cast<size_t>(r)] = std::min(first[static_cast<size_t>(r)], c);
                        last[static_cast<size_t>(r)] = std::max(last[static_cast<size_t>(r)], c);
                    }
            }
        }
    kept.patches.clear();
    for (long r = 0; r < h;) {
        if (last[static_cast<size_t>(r)] < 0) {
            ++r;
            continue;
        }
        Patch patch;
        patch.y = r;
        long x0 = w, x1 = -1;
        for (; r < h && last[static_cast<size_t>(r)] >= 0; ++r) {
            x0 = std::min(x0, first[static_cast<size_t>(r)]);
            x1 = std::max(x1, last[static_cast<size_t>(r)]);
        }
        patch.x = x0;
        patch.w = x1 - x0 + 1;
        patch.h = r - patch.y;
        patch.samples.resize(static_cast<size_t>(3 * patch.w * patch.h));
        unsigned char* to = patch.samples.data();
        for (int p = 0; p < 3; ++p)
            for (long c = 0; c < patch.w; ++c, to += patch.h)
                std::memcpy(to, before[p]->GetColumn(patch.x + c) + patch.y, static_cast<size_t>(patch.h));
        kept.patches.push_back(std::move(patch));
    }
    kept.pending = false;
    kept.known = true;
    kept.caption = caption;
}

void GridCellCache::endComposition(const Image* canvas, bool complete)
{
    m_from.clear();
    m_order.clear();
    m_files.clear();
    if (!complete || !canvas) {
        m_cells.clear();
        m_next.clear();
        return;
    }
    m_cells = std::move(m_next);
    m_next.clear();
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    m_lent = canvas;
}

void GridCellCache::keepCanvas(std::unique_ptr<Image> canvas)
{
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    if (canvas && canvas.get() == m_lent)
        m_canvas = std::move(canvas);
    m_lent = nullptr;
}

void GridCellCache::clear()
{
    m_cells.clear();
    m_next.clear();
    m_width = m_height = 0;
    m_grid = 0;
    std::lock_guard<std::mutex> lock(m_canvasMutex);
    m_canvas.reset();
    m_lent = nullptr;
}

int GridCellCache::size() const
{
    int known = 0;
    for (const Cell& c : m_cells)
        known += c.known ? 1 : 0;
    return known;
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
