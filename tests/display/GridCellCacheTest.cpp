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
