// The help dialog: the valid keys and the logo ("Vistaro.roku.png" in the
// working directory). Opening it pauses the slideshow; closing gives the
// keys back to the parent window and resumes it. Created once at start-up.
#pragma once

#include "ui/MessageBox.h"

#include <string>

class VistaroSixWindow;

class HelpDialog : public MessageBox {
public:
    static const char kHelpText[];
    // The help text as shown: its first line, the credit, names the product,
    // its version and the page's address when the page runs
    // ("Vistaro 1.4.0, 192.168.1.20:8080"); the rest as kHelpText has it.
    static std::string shownText(const std::string& pageAddress);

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
    std::string m_shownText; // m_text points into it
    CascadeWindow* m_parent;
    VistaroSixWindow* m_mainWindow;
};
