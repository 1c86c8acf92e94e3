// A font: face "system" is DejaVu Sans, size in pixels. Fonts are shared and
// drawn under one lock, so they may be used from any thread.
#pragma once

#include <memory>

#include "platform/CascadeGeometry.h"
#include "platform/CascadeString.h"

class CascadeFont {
public:
    enum : unsigned long {
        kWeightNormal = 0,
        kWeightBold = 1, // weight flags: bold ...
        kStyleItalic = 2, // ... and italic, or-ed together
    };

    class Attributes {
    public:
        Attributes(const char* faceName = "system", unsigned long weightFlags = 0, unsigned long pixelSize = 20)
            : face(faceName)
            , weight(weightFlags)
            , size(pixelSize)
        {
        }
        CascadeString face;
        unsigned long weight;
        unsigned long size;
    };

    CascadeFont();
    explicit CascadeFont(const Attributes& attributes);
    ~CascadeFont();

    // False when the face is unknown or its file cannot be opened; the font
    // then measures and draws nothing.
    bool SetAttributes(const Attributes& attributes);
    const Attributes& GetAttributes() const { return m_attributes; }
    bool IsValid() const { return m_face != nullptr; }

    // Width and height of one line of text; (0, 0) for an invalid font.
    CascadeDims GetTextExtent(const char* text);
    CascadeDims GetTextExtent(const CascadeString& text) { return GetTextExtent(text.c_str()); }

    struct Face; // platform internals
    const std::shared_ptr<Face>& GetFace() const { return m_face; }

private:
    Attributes m_attributes;
    std::shared_ptr<Face> m_face;
};
