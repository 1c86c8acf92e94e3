/*
 * Keeps a copy of one picture and draws it on paint. Both load methods end in
 * LoadPictureFromBitmap.
 */
#include "platform/CascadePictureWidget.h"

#include "platform/CascadeFile.h"

void CascadePictureWidget::OnPaint(CascadeBitmap& bitmap)
{
    if (!m_picture.IsValid()) return;
    CascadeRect dest = GetRectAbsolute();
    if (dest.IsEmpty()) dest = CascadeRect(dest.x, dest.y, m_picture.GetWidth(), m_picture.GetHeight());
    bitmap.DrawBitmap(m_picture, dest);
}

bool CascadePictureWidget::WillAcceptFocus() { return false; }

bool CascadePictureWidget::LoadPictureFromBitmap(const CascadeBitmap& bitmap, unsigned long)
{
    m_picture = bitmap;
    // Called for an invalid picture too, since OnPaint then has nothing to draw in place of the
    // old one.
    RedrawScreen();
    return m_picture.IsValid();
}

bool CascadePictureWidget::LoadPictureFromBitmapFile(CascadeFile& file, unsigned long ramType)
{
    return LoadPictureFromBitmap(CascadeBitmap(file, ramType), ramType);
}
