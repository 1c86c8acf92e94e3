// A list of text choices, one on show, stepped with East (next) and West
// (previous), wrapping. Paints its picture (the highlight one while focused)
// with the current choice's text centred on it.
#pragma once

#include <vector>

#include "platform/CascadeBitmap.h"
#include "platform/CascadeColor.h"
#include "platform/CascadeFont.h"
#include "platform/CascadeString.h"
#include "platform/CascadeWindow.h"

class CascadeSpinnerWidget : public CascadeWidget {
public:
    CascadeSpinnerWidget();
    ~CascadeSpinnerWidget() override = default;

    void OnPaint(CascadeBitmap& bitmap) override;
    bool OnNavKey(unsigned long key, CascadeWindow*& next) override;

    // Copies the texts; the choice goes back to 0.
    bool SetTextOptions(const CascadeString* options, unsigned long count);
    bool SetCurrentChoiceIndex(unsigned long index); // false when out of range
    unsigned long GetCurrentChoiceIndex() const { return m_choice; }
    unsigned long GetChoiceCount() const { return static_cast<unsigned long>(m_options.size()); }
    bool SetBitmapNormal(const CascadeBitmap& bitmap);
    bool SetBitmapHighlight(const CascadeBitmap& bitmap);
    void SetTextFont(const CascadeFont::Attributes& attributes) { m_font.SetAttributes(attributes); }
    void SetTextColor(const CascadeColor& color) { m_textColor = color; }

private:
    std::vector<CascadeString> m_options;
    unsigned long m_choice = 0;
    CascadeBitmap m_normal;
    CascadeBitmap m_highlight;
    CascadeFont m_font;
    CascadeColor m_textColor { 255, 255, 255 };
};
