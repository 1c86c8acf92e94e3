// Plain geometry values: positions may be negative, sizes are unsigned.
#pragma once

struct CascadePoint {
    long x = 0;
    long y = 0;
    CascadePoint() = default;
    CascadePoint(long px, long py)
        : x(px)
        , y(py)
    {
    }
};

struct CascadeDims {
    unsigned long w = 0;
    unsigned long h = 0;
    CascadeDims() = default;
    CascadeDims(unsigned long width, unsigned long height)
        : w(width)
        , h(height)
    {
    }
    // CascadeScreen::GetBitmap uses this to decide whether its plane must be recreated.
    bool operator==(const CascadeDims&) const = default;
};

struct CascadeRect {
    long x = 0;
    long y = 0;
    unsigned long w = 0;
    unsigned long h = 0;
    CascadeRect() = default;
    CascadeRect(long px, long py, unsigned long width, unsigned long height)
        : x(px)
        , y(py)
        , w(width)
        , h(height)
    {
    }
    // One zero side is enough: 100 x 0 is empty wherever it lies.
    bool IsEmpty() const { return w == 0 || h == 0; }
    // Position counts too, so two empty rectangles at different points are not equal.
    bool operator==(const CascadeRect&) const = default;
};
