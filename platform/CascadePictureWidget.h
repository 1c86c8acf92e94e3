// Paints one picture scaled into its rectangle (at the picture's own size
// when the rectangle has none). No picture: paints nothing.
#pragma once

#include "platform/CascadeBitmap.h"
#include "platform/CascadeWindow.h"

class CascadeFile;

class CascadePictureWidget : public CascadeWidget {
public:
    CascadePictureWidget() = default;
    ~CascadePictureWidget() override = default;

    void OnPaint(CascadeBitmap& bitmap) override;
    bool WillAcceptFocus() override; // false: a picture takes no keys

    // The widget keeps its own copy; ramType as for CascadeBitmap.
    virtual bool LoadPictureFromBitmap(const CascadeBitmap& bitmap, unsigned long ramType);
    virtual bool LoadPictureFromBitmapFile(CascadeFile& file, unsigned long ramType);

    const CascadeBitmap& GetPicture() const { return m_picture; }

private:
    CascadeBitmap m_picture;
};
