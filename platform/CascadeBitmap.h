// An ARGB picture in main memory (straight alpha). Copies share the pixels
// until one of them is changed. One thread at a time per bitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/CascadeColor.h"
#include "platform/CascadeGeometry.h"
#include "platform/PixelBlock.h"

class CascadeFile;
class CascadeFont;

class CascadeBitmap {
public:
    CascadeBitmap() = default;
    // A picture file (PNG, JPEG, ...) from an open CascadeFile. The RAM type
    // chooses a memory bank on the box; here every picture lives in main
    // memory and any value is accepted.
    CascadeBitmap(CascadeFile& file, unsigned long ramType);
    explicit CascadeBitmap(const CascadeDims& dims); // fully transparent

    bool LoadFromFile(CascadeFile& file, unsigned long ramType); // false: left empty
    bool Create(const CascadeDims& dims); // fully transparent

    bool IsValid() const { return m_pixels != nullptr; }
    CascadeDims GetDims() const { return CascadeDims(m_width, m_height); }
    unsigned long GetWidth() const { return m_width; }
    unsigned long GetHeight() const { return m_height; }

    // Sets the pixels (no blending), clipped to the bitmap.
    bool FillRectangle(const CascadeRect& rect, const CascadeColor& color);
    // Draws one line of text with its top-left corner at the point, blended
    // over what is there. flags: reserved, pass 0.
    bool DrawString(const char* text, const CascadePoint& at, CascadeFont& font,
                    const CascadeColor& color, unsigned long flags = 0);
    bool DrawString(const char* text, long x, long y, CascadeFont& font,
                    const CascadeColor& color, unsigned long flags = 0)
    {
        return DrawString(text, CascadePoint(x, y), font, color, flags);
    }
    // Scales src into dest and blends it over what is there.
    bool DrawBitmap(const CascadeBitmap& src, const CascadeRect& dest);

    CascadeColor GetPixel(long x, long y) const; // transparent black outside
    // Rows of GetWidth() pixels, 0xAARRGGBB; null when empty.
    const std::uint32_t* GetPixels() const { return m_pixels ? m_pixels->data() : nullptr; }
    std::uint32_t* GetWritablePixels();

private:
    void detach();
    unsigned long m_width = 0;
    unsigned long m_height = 0;
    std::shared_ptr<PixelBlock> m_pixels;
};
