// The help dialog: the valid keys and the logo ("Vistaro.roku.png" in the
// working directory). Opening it pauses the slideshow; closing gives the
// keys back to the parent window and resumes it. Created once at start-up.
#pragma once

#include "ui/MessageBox.h"

class VistaroSixWindow;

class HelpDialog : public MessageBox {
public:
    static const char kHelpText[];

    HelpDialog(CascadeWindow* parent, VistaroSixWindow* mainWindow);
    ~HelpDialog() override = default;

    void OnVanish() override;

private:
    CascadeWindow* m_parent;
    VistaroSixWindow* m_mainWindow;
};
