// Composition and display: turns the newest download, or a grid of the
// newest ones, into the prepared picture file and holds it on screen.
//
// Locks, taken in this order along one download and never nested:
// mutexSavedCams (the saved list), mutexWallpaperProcessing (composition,
// the font handler), mutexDesktop (the prepared file, the display hold).
#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <string>

class GridCellCache;
class Image;
class PictureTurn;
class SavedCamList;

// Shows the newest image, or the grid, as giGridWidth asks; returns after
// the display hold.
void refreshDesktop();

// Composes the saved pictures again at once, as start-up does, on a thread
// of its own, and holds the result for the whole delay: for a change of the
// layout (grid width, captions). A picture on show, or one about to be shown,
// gives way to it at once. Returns at once.
void recomposeDesktop();

// The single-picture path.
void showFileOnDesktop(const char* description, const char* url, const char* fileName);

// The grid path.
void showTiledDesktop();

// Builds a g x g grid picture of the list's newest files; the caller owns
// the result. Null (with err set) when the blank picture cannot be made.
// With a cache, the cache's kept canvas is composed over (its unchanged cells
// are not loaded again) and the cache learns this grid's cells; give the
// result back with keepCanvas. The picture is the same either way.
Image* pimgTileImages(SavedCamList* list, int g, long width, long height, Bmp_Error_Code* err,
                      GridCellCache* cache = nullptr);

// Writes "tmp-full.img", shows it and, when pause is set, holds it for
// giDelaySeconds. Takes ownership of picture. A turn the picture was made
// in is given back once it is shown, before the hold; a grid's canvas goes
// back to keepFor before that. A picture made in a turn that finds a show on
// screen while it waits gives way: it is deleted (a canvas still goes back),
// the turn given back, and the result is false (make it again after the
// show); true otherwise.
bool showImageOnDesktop(Image* picture, bool pause, PictureTurn* turn = nullptr, GridCellCache* keepFor = nullptr);

// Resizes to width x height, keeping the aspect ratio when bKeepAspectRatio.
int ResizeToFit(Image* picture, long width, long height, Bmp_Error_Code* err);

// Draws the name caption (top left, see nameCaption) and the URL (second
// row from the bottom, credentials masked) as the caption settings ask.
// Returns 0. The one place captions are drawn.
int AddMetaInfoToImage(Image* picture, const char* name, const char* url, int size, Bmp_Error_Code* err);

// The name caption: the name, then how old the camera's picture is and any
// frozen mark from its health record, "Harbour Cam (12 min ago)" or
// "Harbour Cam (3 h ago, frozen since 09:12)"; the name alone while the
// camera has no record. Changes with the time: a cache of drawn cells must
// key on this text.
std::string nameCaption(const char* name, const char* url, std::int64_t now);

// Hides both waiting icons of the main window.
void hideHourglass();
