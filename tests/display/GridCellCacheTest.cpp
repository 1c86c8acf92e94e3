#include "display/GridCellCache.h"
#include "display/Desktop.h"

#include "DisplayFixture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes a w x h JPEG with a ramp pattern offset by seed to a temporary name
// and renames it into place, as a download replaces a camera's picture.
void writePicture(const std::string& name, long w, long h, int seed)
{
    Bmp_Error_Code err = Bmp_Success;
    Image img(w, h, static_cast<unsigned char>(seed * 37), static_cast<unsigned char>(255 - seed * 11),
              seed % 2 ? Image_Pattern_Grid : Image_Pattern_Ramp, Image_Color_TrueColor, &err);
    ASSERT_EQ(err, Bmp_Success);
    img.GetPlane(1)->Scale(static_cast<float>(0.3 + 0.1 * (seed % 7)), &err);
    const std::string part = name + ".part";
    img.SetName(part.c_str());
    ASSERT_EQ(img.SaveJpeg(&err), 0);
    fs::rename(part, name);
}

bool samePixels(Image& a, Image& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int p = 0; p < 3; ++p) {
        Bitmap* x = a.GetPlane(p);
        Bitmap* y = b.GetPlane(p);
        if (!x || !y)
            return x == y;
        for (long c = 0; c < x->GetWidth(); ++c)
            if (std::memcmp(x->GetColumn(c), y->GetColumn(c), static_cast<size_t>(x->GetHeight())) != 0)
                return false;
    }
    return true;
}

class GridCellCacheTest : public DisplayTest {
protected:
    // The grid of the current list composed with the cache and without one.
    void expectSameAsUncached(int g, GridCellCache& cache, const char* what)
    {
        SavedCamList copy(pSavedCams);
        Bmp_Error_Code err = Bmp_Success;
        std::unique_ptr<Image> cached(pimgTileImages(&copy, g, giWidth, giHeight, &err, &cache));
        ASSERT_TRUE(cached);
        std::unique_ptr<Image> fresh(pimgTileImages(&copy, g, giWidth, giHeight, &err));
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(samePixels(*cached, *fresh)) << what;
        cache.keepCanvas(std::move(cached)); // as the display step does once it is shown
    }

    void download(int camera, int seed, long w = 400, long h = 300)
    {
        const std::string name = "tmp." + std::to_string(camera) + ".img";
        writePicture(name, w, h, seed);
        pSavedCams->appendEntry(("Camera " + std::to_string(camera)).c_str(), name.c_str(), "http://127.0.0.1/cam");
    }
};

TEST_F(GridCellCacheTest, refresh_loads_only_new_pictures_and_composes_as_without_cache)
{
    bShowCameraName = true;
    bShowCameraURL = true;
    GridCellCache cache;
    for (int k = 0; k < 9; ++k)
        download(k, k, 300 + 40 * k, 200 + 10 * k);
    expectSameAsUncached(3, cache, "first grid");
    EXPECT_EQ(cache.loadsForTesting(), 9);
    EXPECT_EQ(cache.size(), 9);

    // Every cell moves one place on; only the new picture is loaded.
    download(20, 20);
    expectSameAsUncached(3, cache, "one new camera");
    EXPECT_EQ(cache.loadsForTesting(), 10);
    EXPECT_EQ(cache.size(), 9) << "the cell that left the grid is let go";

    // A camera already on the grid sends its next picture under the same
    // name: that file is loaded again, and it shows in both of its cells.
    download(4, 31);
    expectSameAsUncached(3, cache, "same name, new picture");
    EXPECT_EQ(cache.loadsForTesting(), 11);

    // Options that change the cell: its size (another grid) and the aspect.
    expectSameAsUncached(2, cache, "another cell size");
    EXPECT_EQ(cache.loadsForTesting(), 15);
    EXPECT_EQ(cache.size(), 4);
    bKeepAspectRatio = !bKeepAspectRatio;
    expectSameAsUncached(2, cache, "aspect switched");
    EXPECT_EQ(cache.loadsForTesting(), 19);

    // Captions are not part of the cell: switching them loads nothing.
    bShowCameraURL = false;
    expectSameAsUncached(2, cache, "caption switched");
    EXPECT_EQ(cache.loadsForTesting(), 19);
}

// Composing over the kept canvas gives the grid a new canvas gives, whatever
// changed: pictures that swap places (one of them is loaded again), a
// caption that grows, a grey picture (kept only when it loads in colour:
// the canvas holds it so), a canvas that never came back from the screen (all loaded again).
TEST_F(GridCellCacheTest, kept_canvas_composes_as_a_new_one_whatever_changed)
{
    bShowCameraName = true;
    bShowCameraURL = true;
    for (int k = 1; k <= 4; ++k)
        writePicture("tmp." + std::to_string(k) + ".img", 300 + 50 * k, 220, k);
    {
        Bmp_Error_Code err = Bmp_Success;
        Image grey(320, 240, 0, 200, Image_Pattern_Ramp, Image_Color_Greyscale, &err);
        grey.SetName("tmp.5.img");
        ASSERT_EQ(grey.SaveJpeg(&err), 0);
    }
    Bmp_Error_Code loadErr = Bmp_Success;
    const long greyAgain = Image("tmp.5.img", &loadErr).GetColorTypeValue() == Image_Color_Greyscale ? 1 : 0;
    struct Step {
        const char* what;
        std::vector<std::pair<const char*, int>> cells; // caption, picture number
        bool shown; // the canvas comes back
        long loads; // pictures loaded by this step
    };
    const Step steps[] = {
        { "first", { { "A", 1 }, { "B", 2 }, { "C", 3 }, { "D", 4 } }, true, 4 },
        { "two swap places", { { "B", 2 }, { "A", 1 }, { "C", 3 }, { "D", 4 } }, true, 1 },
        { "a caption grows", { { "B, now with a much longer name", 2 }, { "A", 1 }, { "C", 3 }, { "D", 4 } }, true, 0 },
        { "a grey picture", { { "G", 5 }, { "B", 2 }, { "A", 1 }, { "C", 3 } }, true, 1 },
        { "the grey one again", { { "G", 5 }, { "B", 2 }, { "A", 1 }, { "C", 3 } }, false, greyAgain },
        { "after a canvas that never came back", { { "G", 5 }, { "B", 2 }, { "A", 1 }, { "C", 3 } }, true, 4 },
    };
    GridCellCache cache;
    for (const Step& step : steps) {
        SavedCamList list;
        for (auto it = step.cells.rbegin(); it != step.cells.rend(); ++it)
            list.appendEntry(it->first, ("tmp." + std::to_string(it->second) + ".img").c_str(), "http://u:p@127.0.0.1/cam");
        ASSERT_STREQ(list.getDescription(0), step.cells[0].first);
        const long before = cache.loadsForTesting();
        Bmp_Error_Code err = Bmp_Success;
        std::unique_ptr<Image> cached(pimgTileImages(&list, 2, giWidth, giHeight, &err, &cache));
        std::unique_ptr<Image> fresh(pimgTileImages(&list, 2, giWidth, giHeight, &err));
        ASSERT_TRUE(cached && fresh);
        EXPECT_TRUE(samePixels(*cached, *fresh)) << step.what;
        EXPECT_EQ(cache.loadsForTesting() - before, step.loads) << step.what;
        if (step.shown)
            cache.keepCanvas(std::move(cached));
    }
}

TEST_F(GridCellCacheTest, picture_rewritten_in_place_is_loaded_again)
{
    GridCellCache cache;
    download(1, 1);
    download(2, 2);
    expectSameAsUncached(2, cache, "first");
    const long before = cache.loadsForTesting();
    // Same name, same inode, another size.
    {
        Bmp_Error_Code err = Bmp_Success;
        Image img(500, 100, 77, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        img.SetName("tmp.1.img");
        ASSERT_EQ(img.SaveJpeg(&err), 0);
    }
    expectSameAsUncached(2, cache, "rewritten");
    EXPECT_EQ(cache.loadsForTesting(), before + 1);
}

TEST_F(GridCellCacheTest, unreadable_pictures_stay_black_and_are_not_kept)
{
    GridCellCache cache;
    download(1, 1);
    pSavedCams->appendEntry("missing", "tmp.9.img", "u");
    {
        std::FILE* f = std::fopen("tmp.8.img", "wb");
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    pSavedCams->appendEntry("garbage", "tmp.8.img", "u");
    expectSameAsUncached(2, cache, "broken cells");
    EXPECT_EQ(cache.size(), 1);

    // The missing camera's picture arrives: it is loaded, not remembered as missing.
    writePicture("tmp.9.img", 320, 240, 5);
    expectSameAsUncached(2, cache, "arrived");
    EXPECT_EQ(cache.size(), 2);
}

TEST_F(GridCellCacheTest, single_picture_layout_lets_the_cells_go)
{
    giDelaySeconds = 0;
    giGridWidth = 2;
    download(1, 1);
    download(2, 2);
    refreshDesktop();
    EXPECT_EQ(gridCellCache().size(), 2);
    giGridWidth = 1;
    refreshDesktop();
    EXPECT_EQ(gridCellCache().size(), 0);
}

} // namespace
