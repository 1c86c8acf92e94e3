#include "ui/MessageBox.h"

#include "ui/Layout.h"
#include "ui/RokuSetButton.h"
#include "ui/TextWindow.h"

namespace {
constexpr unsigned long kPlane = 1;
constexpr unsigned long kRamType = 2;
}

MessageBox::MessageBox()
    : m_text("<Your Message Here>")
    , m_pictureFile("")
    , m_okButton(nullptr)
    , m_picture(nullptr)
    , m_textWindow(nullptr)
{
    CascadeFile file;
    file.SetName("/usr/local/roku/graphics/common/option-win.png");
    file.Open("r");
    CascadeBitmap background(file, kRamType);
    LoadPictureFromBitmap(background, kRamType);
    SetRectAbsolute(layout::centredBox(CascadeScreen::GetRect(), background.GetWidth(),
                                       background.GetHeight()));
}

MessageBox::~MessageBox()
{
    disposeChildren();
}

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
    // Below the text when the font's lines run down to the button's place.
    long buttonY = 350;
    long textEnd = TextWindow::textBottom(m_text) + 8;
    if (textEnd > buttonY) buttonY = textEnd;
    Move(m_okButton, 130, buttonY);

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
    Move(m_picture, 550, 50);
    m_picture->Materialize(kPlane);

    m_textWindow = new TextWindow(m_text);
    AddChild(m_textWindow);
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
