// A box centred on the screen on the message box picture, holding an OK
// button, a picture and a text. Any key that reaches it closes it.
//
// Each showing builds its children afresh and disposes of those of the
// showing before. User-interface thread only.
#pragma once

#include "platform/Cascade.h"

class RokuSetButton;
class TextWindow;

class MessageBox : public CascadePictureWidget {
public:
    MessageBox();
    ~MessageBox() override;

    void OnMaterialize() override;
    void OnVanish() override;
    bool OnKeyDown(unsigned long key) override;

    // Puts child at (x, y) relative to this box, keeping its size.
    void Move(CascadeWidget* child, long x, long y);

    RokuSetButton* okButton() const { return m_okButton; }
    CascadePictureWidget* picture() const { return m_picture; }
    TextWindow* textWindow() const { return m_textWindow; }

protected:
    const char* m_text;
    const char* m_pictureFile;

    // The box's size against its picture's (at most 1: smaller screens get
    // a smaller box, its content scaled with it).
    double scale() const { return m_scale; }

private:
    void disposeChildren();
    long scaled(long value) const;
    double m_scale = 1.0;

    RokuSetButton* m_okButton;
    CascadePictureWidget* m_picture;
    TextWindow* m_textWindow;
};
