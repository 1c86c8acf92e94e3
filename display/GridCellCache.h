// The last grid's canvas, kept so that a refresh decodes only the pictures
// that are new since the one before, and holds no second copy of the others.
//
// The canvas the last composition made comes back once shown; each cell of
// it holds its picture fitted to the cell with the caption drawn over, and
// the cache keeps, per cell, what the picture was under its caption (the
// few rows the caption changed). An unchanged cell is taken from the canvas
// with its caption taken off, which is the fitted picture exactly, and gets
// its caption again (captions may change from one refresh to the next); one
// that stays in its place under the same caption is left as it is. A
// cell is found again by everything that decides its pixels: its place, the
// file's name, device, inode, size, modification and change times, the
// cell size and whether the aspect ratio is kept. A file replaced under the
// same name (the next picture of the same camera) is therefore loaded anew.
//
// Locks: the cells are used under mutexWallpaperProcessing (composition);
// the canvas slot has a lock of its own, as the canvas comes back from the
// display step under mutexDesktop.
#pragma once

#include <memory>
#include <mutex>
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

    // Loads the picture in fileName and fits it to cellWidth x cellHeight, as
    // a grid without a cache does. Null, with err set, on failure.
    static std::unique_ptr<Image> loadFitted(const char* fileName, long cellWidth, long cellHeight, bool keepAspect,
                                             Bmp_Error_Code* err);

    // Starts the composition of a grid whose cell k shows files[k], every
    // cell cellWidth x cellHeight: the kept canvas when it has this size and
    // grid, else null (the caller makes a black one) with every cell
    // forgotten. Then order() is the order to compose the cells in: a cell's
    // place is written only once every cell that moves out of it was taken.
    std::unique_ptr<Image> beginComposition(long width, long height, int grid, const std::vector<std::string>& files,
                                            long cellWidth, long cellHeight, bool keepAspect);
    const std::vector<int>& order() const { return m_order; }

    // Cell number cell of the canvas, at (x, y): its file fitted to the cell,
    // taken from the canvas when a cell of the last grid holds it, else
    // loaded and fitted. Its place is black but where the picture goes (all
    // black when it fails), as on a new canvas. Null, with err set, when the
    // file cannot be read or fitted; failures are not kept.
    std::unique_ptr<Image> fittedCell(Image& canvas, int cell, long x, long y, Bmp_Error_Code* err);
    // A cell fittedCell gave that is not pasted after all (it failed on the
    // way): its place is made black, as a failed cell's, and it is not kept.
    void leaveBlack(Image& canvas, int cell, long x, long y);
    // True when the cell holds the picture it held on the last grid, at its
    // place, under the same caption (caption: whatever decides its pixels):
    // the canvas shows it as it should already, and it is kept as it is.
    bool unchanged(int cell, const std::string& caption);
    // After the caption went on a copy of the fitted cell, before the copy
    // is pasted: what it changed. A cell not told of is loaded next time.
    void captioned(int cell, Image& fitted, Image& withCaption, const std::string& caption);

    // Ends the composition on canvas; complete is false when it stopped
    // early, and then nothing is kept.
    void endComposition(const Image* canvas, bool complete);
    // The canvas of the last composition, given back after it was shown;
    // any other picture is deleted. Thread-safe.
    void keepCanvas(std::unique_ptr<Image> canvas);
    // Lets go of the canvas and every cell.
    void clear();

    // Cells known (kept for the next composition).
    int size() const;
    // Cells loaded and fitted (not taken from the canvas) since the cache was made.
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
    // The fitted picture's samples in rows [y, y + h) and columns [x, x + w)
    // of the cell, plane by plane, column by column.
    struct Patch {
        long x = 0, y = 0, w = 0, h = 0;
        std::vector<unsigned char> samples;
    };
    struct Cell {
        bool known = false; // on the canvas, with what its caption covered
        bool pending = false; // fitted; known once captioned() was told
        Key key;
        long width = 0, height = 0; // the fitted picture's
        long x = 0, y = 0; // its place on the canvas
        std::vector<Patch> patches;
        std::string caption;
    };
    static bool identify(const char* fileName, Key& key);
    // Black over the cell at (x, y) of the canvas whose planes are planes,
    // but for its top left keepWidth x keepHeight (where a cell goes next).
    void clearPlace(Bitmap* const (&planes)[3], Image& canvas, long x, long y, long keepWidth, long keepHeight) const;

    std::vector<Cell> m_cells; // by cell number, as on the kept canvas
    std::vector<Cell> m_next; // the composition's, by cell number
    std::vector<int> m_from; // per cell of the composition: its cell in m_cells, or -1
    std::vector<std::string> m_files;
    std::vector<int> m_order;
    long m_cellWidth = 0, m_cellHeight = 0;
    bool m_keepAspect = false;
    bool m_blackCanvas = false; // the composition's canvas is a new one
    long m_loads = 0;
    long m_width = 0, m_height = 0;
    int m_grid = 0;

    mutable std::mutex m_canvasMutex; // guards the two below
    std::unique_ptr<Image> m_canvas; // given back, for the next composition
    const Image* m_lent = nullptr; // made by the last composition, on its way to the screen
};

// The display step's cache (see showTiledDesktop).
GridCellCache& gridCellCache();
// Empties it, under mutexWallpaperProcessing: a single-picture layout keeps
// no cells, and a benchmark can time a whole composition.
void forgetGridCells();
