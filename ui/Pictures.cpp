/*
 * Reads picture files into the kRamType bank, as a bare bitmap or inside a new widget.
 */
#include "ui/Pictures.h"

#include "platform/CascadeFile.h"
#include "platform/CascadePictureWidget.h"

namespace ui_pictures {

CascadeBitmap loadPicture(const char* path)
{
    CascadeFile file;
    file.SetName(path);
    file.Open("r");
    return CascadeBitmap(file, kRamType);
}

CascadePictureWidget* makeIcon(const char* path, const CascadeRect& rect)
{
    CascadeFile file;
    file.SetName(path);
    file.Open("r");
    // Not materialized here; the main window shows its icons by status and deletes them itself.
    auto* icon = new CascadePictureWidget();
    icon->SetRectAbsolute(rect);
    icon->LoadPictureFromBitmapFile(file, kRamType);
    return icon;
}

} // namespace ui_pictures
