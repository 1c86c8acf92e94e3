// A colour with straight (not premultiplied) alpha; 255 is opaque.
#pragma once

struct CascadeColor {
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    unsigned char a = 255;
    CascadeColor() = default;
    CascadeColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha = 255)
        : r(red)
        , g(green)
        , b(blue)
        , a(alpha)
    {
    }
    bool operator==(const CascadeColor&) const = default;
};
