// Small planes for the grey-plane tests: written as rows, read back as
// rows, or filled with seeded noise.
#pragma once

#include "imaging/Bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using Rows = std::vector<std::vector<int>>;

// A plane from rows written top to bottom, as they read on the page.
inline std::unique_ptr<Bitmap> planeOf(const Rows& rows)
{
    Bmp_Error_Code err;
    long h = static_cast<long>(rows.size()), w = h ? static_cast<long>(rows[0].size()) : 0;
    auto p = std::make_unique<Bitmap>(w, h, &err);
    EXPECT_EQ(err, Bmp_Success);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            p->SetPixel(x, y, static_cast<unsigned char>(rows[y][x]));
    return p;
}

inline Rows rowsOf(const Bitmap& p)
{
    Rows rows(p.GetHeight(), std::vector<int>(p.GetWidth()));
    for (long y = 0; y < p.GetHeight(); ++y)
        for (long x = 0; x < p.GetWidth(); ++x)
            rows[y][x] = p.GetPixel(x, y);
    return rows;
}

inline std::unique_ptr<Bitmap> randomPlane(long w, long h, unsigned seed)
{
    Bmp_Error_Code err;
    auto p = std::make_unique<Bitmap>(w, h, &err);
    std::mt19937 rng(seed);
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y)
            p->SetPixel(x, y, static_cast<unsigned char>(rng() & 0xFF));
    return p;
}
