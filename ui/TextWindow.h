// Paints a multi-line text (lines end with a line feed) in black, from a
// point inside its parent's top-left corner. The text is not owned and is
// at most 1023 characters; characters after the last line feed are not
// drawn.
//
// Key lines (two leading spaces, a key, then a run of two or more spaces
// and its description) are drawn as two columns: every description starts
// at one x, whatever the proportional face makes of the spaces.
#pragma once

#include <atomic>

#include "platform/Cascade.h"

class TextWindow : public CascadeWidget {
public:
    // scale: the size of the text and its margins against their full size
    // (1), for a box made smaller to fit a small screen.
    explicit TextWindow(const char* text, double scale = 1.0);
    ~TextWindow() override { --s_live; }

    void OnPaint(CascadeBitmap& bitmap) override;

    const char* text() const { return m_text; }

    // Where the text starts below the parent's top edge, the height of one
    // line, and how far below the parent's top edge the text ends.
    static constexpr long kTop = 50;
    static long lineHeight(double scale = 1.0);
    static long textBottom(const char* text, double scale = 1.0);
    // How far right of the parent's left edge the widest line ends.
    static long textRight(const char* text, double scale = 1.0);

    // Text windows alive now (tests).
    static int liveCountForTesting() { return s_live.load(); }

private:
    static std::atomic<int> s_live;
    const char* m_text;
    double m_scale;
};
