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
    ~HelpDialog() override;

    void OnMaterialize() override;
    void OnVanish() override;

    // The web page's QR code with its address and the pairing code, when
    // the page runs (else null).
    CascadePictureWidget* pairingPicture() const { return m_pairingPicture; }

private:
    void disposePairingPicture();
    CascadePictureWidget* m_pairingPicture = nullptr;
    CascadeWindow* m_parent;
    VistaroSixWindow* m_mainWindow;
};
