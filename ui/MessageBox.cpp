/*
 * Lays out a box from a background picture and shrinks the whole layout by one factor, m_scale,
 * when the screen is too small for it. The constructor fixes the factor and the rectangle;
 * OnMaterialize then drops the children of the last showing and builds a button, a picture and a
 * text window from m_text and m_pictureFile as they stand at that moment. The focus goes to the
 * button, which refuses keys, so they come to OnKeyDown here.
 */
#include "ui/MessageBox.h"

#include <cmath>

#include "ui/Layout.h"
#include "ui/Pictures.h"
#include "ui/RokuSetButton.h"
#include "ui/TextWindow.h"

namespace {
constexpr unsigned long kPlane = 1;
using ui_pictures::kRamType;
using ui_pictures::loadPicture;
}

MessageBox::MessageBox()
    : m_text("<Your Message Here>")
    , m_pictureFile("")
    , m_okButton(nullptr)
    , m_picture(nullptr)
    , m_textWindow(nullptr)
{
    CascadeBitmap background = loadPicture("/usr/local/roku/graphics/common/option-win.png");
    LoadPictureFromBitmap(background, kRamType);
    // The picture is painted scaled into the box's rectangle.
    CascadeRect screen = CascadeScreen::GetRect();
    // Set before the rectangle, because scaled() reads it. A 600 x 400 picture on a 320 x 240
    // screen gives min(1, 304/600, 224/400), about 0.507, and so a box of 304 x 203.
    m_scale = layout::dialogScale(screen, background.GetWidth(), background.GetHeight());
    SetRectAbsolute(layout::centredBox(screen, static_cast<unsigned long>(scaled(static_cast<long>(background.GetWidth()))),
                                       static_cast<unsigned long>(scaled(static_cast<long>(background.GetHeight())))));
}

// Rounds to the nearest pixel, halves away from zero: 63 at a scale of 0.5 gives 32.
long MessageBox::scaled(long value) const
{
    return std::lround(static_cast<double>(value) * m_scale);
}

MessageBox::~MessageBox()
{
    disposeChildren();
}

// Clearing each pointer lets this run before the first showing and again from the destructor.
void MessageBox::disposeChildren()
{
    // A parent does not own its children: unlink, then delete.
    if (m_okButton) {
        RemoveChild(m_okButton);
        delete m_okButton;
        m_okButton = nullptr;
    }
    if (m_picture) {
        RemoveChild(m_picture);
        delete m_picture;
        m_picture = nullptr;
    }
    if (m_textWindow) {
        RemoveChild(m_textWindow);
        delete m_textWindow;
        m_textWindow = nullptr;
    }
}

void MessageBox::Move(CascadeWidget* child, long x, long y)
{
    CascadeRect rect = child->GetRectRelative();
    child->SetRectRelative(CascadeRect(x, y, rect.w, rect.h));
}

void MessageBox::OnMaterialize()
{
    CascadePictureWidget::OnMaterialize();
    disposeChildren();

    m_okButton = new RokuSetButton("OK", 0);
    AddChild(m_okButton);
    m_okButton->Materialize(kPlane);
    // The button took its size from its own pictures, so a shrunken box must resize it and lower
    // its face, to 12 at a scale of 0.5.
    if (m_scale < 1.0) {
        CascadeRect button = m_okButton->GetRectRelative();
        m_okButton->SetRectRelative(CascadeRect(button.x, button.y, static_cast<unsigned long>(scaled(static_cast<long>(button.w))),
                                                static_cast<unsigned long>(scaled(static_cast<long>(button.h)))));
        m_okButton->SetTextFont(CascadeFont::Attributes("system", 0, static_cast<unsigned long>(scaled(24))));
    }
    // Below the text when the font's lines run down to the button's place.
    long buttonY = scaled(350);
    // textBottom counts from the box's top edge, as buttonY does, so the two compare directly.
    long textEnd = TextWindow::textBottom(m_text, m_scale) + scaled(8);
    if (textEnd > buttonY) buttonY = textEnd;
    Move(m_okButton, scaled(130), buttonY);

    m_picture = new CascadePictureWidget();
    {
        // Looked up afresh at each showing: the picture may change meanwhile.
        CascadeFile file;
        file.SetName(m_pictureFile);
        // A relative name not in the working directory: the program's own.
        if (!file.Open("r") && m_pictureFile[0] && m_pictureFile[0] != '/') {
            file.SetName(CascadeFile::ProgramFile(m_pictureFile).c_str());
            file.Open("r");
        }
        CascadeBitmap bitmap(file, kRamType);
        m_picture->LoadPictureFromBitmap(bitmap, kRamType);
    }
    AddChild(m_picture);
    const CascadeBitmap& logo = m_picture->GetPicture();
    m_picture->SetRectRelative(CascadeRect(scaled(550), scaled(50), static_cast<unsigned long>(scaled(static_cast<long>(logo.GetWidth()))),
                                           static_cast<unsigned long>(scaled(static_cast<long>(logo.GetHeight())))));
    m_picture->Materialize(kPlane);

    m_textWindow = new TextWindow(m_text, m_scale);
    AddChild(m_textWindow);
    // Left unscaled: the text is painted from the box's corner, not from this rectangle.
    m_textWindow->SetRectRelative(CascadeRect(30, 400, 400, 700));
    m_textWindow->Materialize(kPlane);

    m_okButton->SetState(1);
    m_okButton->SetFocus(true);
}

void MessageBox::OnVanish()
{
    CascadePictureWidget::OnVanish();
}

bool MessageBox::OnKeyDown(unsigned long /*key*/)
{
    Vanish();
    return true;
}
