#include "ui/HelpDialog.h"

#include "ui/VistaroSix.h"

const char HelpDialog::kHelpText[] = "Vistaro by Vistaro, vistaro.example\n"
                                     "\n"
                                     "You have pressed an inactive button\n"
                                     "Valid keys are:\n"
                                     "  >||      Pause/resume image updates\n"
                                     "  >>       Next Camera\n"
                                     "  Menu    Bring up the options menu\n"
                                     "  Exit        Exit Vistaro\n";

HelpDialog::HelpDialog(CascadeWindow* parent, VistaroSixWindow* mainWindow)
    : m_parent(parent)
    , m_mainWindow(mainWindow)
{
    m_text = kHelpText;
    m_pictureFile = "Vistaro.roku.png";
}

void HelpDialog::OnVanish()
{
    MessageBox::OnVanish();
    ClearFocus(true);
    if (m_parent) m_parent->SetFocus(true);
    RedrawScreen();
    if (m_mainWindow) m_mainWindow->setPause(false);
}
