// A push button with text: paints its down picture while focused or in
// state 1, else its up picture, with the text centred.
#pragma once

#include "platform/CascadeBitmap.h"
#include "platform/CascadeColor.h"
#include "platform/CascadeFont.h"
#include "platform/CascadeString.h"
#include "platform/CascadeWindow.h"

class CascadeButtonWidget : public CascadeWidget {
public:
    // Picture schemes: stretch to the button's rectangle, or drawn at the
    // picture's own size from its top-left corner.
    enum : unsigned long { kSchemeNatural = 0,
                           kSchemeStretch = 1 };

    CascadeButtonWidget();
    ~CascadeButtonWidget() override = default;

    void OnPaint(CascadeBitmap& bitmap) override;
    virtual void OnStateChange(unsigned long state); // after ToggleState

    bool SetBitmapUp(const CascadeBitmap& bitmap, unsigned long scheme = kSchemeStretch);
    bool SetBitmapDown(const CascadeBitmap& bitmap, unsigned long scheme = kSchemeStretch);
    bool SetText(const char* text);
    const char* GetText() const { return m_text.c_str(); }
    bool SetState(unsigned long state); // toggles only when state differs
    bool ToggleState(); // 0 <-> 1
    unsigned long GetState() const { return m_state; }
    void SetTextFont(const CascadeFont::Attributes& attributes) { m_font.SetAttributes(attributes); }
    void SetTextColor(const CascadeColor& color) { m_textColor = color; }

private:
    CascadeBitmap m_up;
    CascadeBitmap m_down;
    unsigned long m_upScheme = kSchemeStretch;
    unsigned long m_downScheme = kSchemeStretch;
    CascadeString m_text;
    unsigned long m_state = 0;
    CascadeFont m_font;
    CascadeColor m_textColor { 255, 255, 255 };
};
