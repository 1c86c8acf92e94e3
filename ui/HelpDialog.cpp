#include "ui/HelpDialog.h"

#include "core/PairingInfo.h"
#include "imaging/QrCode.h"
#include "ui/VistaroSix.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

HelpDialog::~HelpDialog()
{
    disposePairingPicture();
}

void HelpDialog::disposePairingPicture()
{
    if (!m_pairingPicture) return;
    RemoveChild(m_pairingPicture);
    delete m_pairingPicture;
    m_pairingPicture = nullptr;
}

namespace {

// White card: the QR code (dark on white, with its quiet zone) and under
// it the page's address and the pairing code.
// With no pairing window open: the way to open one, on the same card.
CascadeBitmap closedPairingCard(const PairingInfo& info, double scale)
{
    CascadeFont font(CascadeFont::Attributes("system", CascadeFont::kWeightBold, static_cast<unsigned long>(std::max(10L, std::lround(17 * scale)))));
    std::vector<std::string> lines;
    if (info.closedReason == PairingClosedReason::WrongCodes) lines.emplace_back(kPairingClosedWrongCodes);
    lines.emplace_back(kPressInfoToPair);
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 2;
    long width = 0;
    for (const std::string& line : lines)
        width = std::max(width, static_cast<long>(font.GetTextExtent(line.c_str()).w) + 16);
    long height = lineHeight * static_cast<long>(lines.size()) + 12;
    CascadeBitmap card(CascadeDims(static_cast<unsigned long>(width), static_cast<unsigned long>(height)));
    card.FillRectangle(CascadeRect(0, 0, static_cast<unsigned long>(width), static_cast<unsigned long>(height)), CascadeColor(255, 255, 255, 255));
    for (std::size_t i = 0; i < lines.size(); ++i)
        card.DrawString(lines[i].c_str(), (width - static_cast<long>(font.GetTextExtent(lines[i].c_str()).w)) / 2, 6 + lineHeight * static_cast<long>(i), font, CascadeColor(0, 0, 0, 255));
    return card;
}

CascadeBitmap pairingCard(const PairingInfo& info, double scale)
{
    if (!info.open) return closedPairingCard(info, scale);
    QrModules qr = encodeQr(pairingLink(info));
    if (qr.size <= 0) return CascadeBitmap();
    int side = qrSideWithQuietZone(qr);
    long module = std::max(2L, std::lround(5 * scale));
    long qrSide = module * side;
    CascadeFont font(CascadeFont::Attributes("system", CascadeFont::kWeightBold, static_cast<unsigned long>(std::max(10L, std::lround(17 * scale)))));
    std::string address = info.address;
    std::string code = "Code " + groupedPairingCode(info.code);
    long textWidth = static_cast<long>(std::max(font.GetTextExtent(address.c_str()).w, font.GetTextExtent(code.c_str()).w));
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 2;
    long width = std::max(qrSide, textWidth + 8);
    long height = qrSide + 2 * lineHeight + 6;
    CascadeBitmap card(CascadeDims(static_cast<unsigned long>(width), static_cast<unsigned long>(height)));
    card.FillRectangle(CascadeRect(0, 0, static_cast<unsigned long>(width), static_cast<unsigned long>(height)), CascadeColor(255, 255, 255, 255));
    long left = (width - qrSide) / 2;
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.isDark(x, y))
                card.FillRectangle(CascadeRect(left + (x + 4) * module, (y + 4) * module, static_cast<unsigned long>(module), static_cast<unsigned long>(module)), CascadeColor(0, 0, 0, 255));
    CascadeColor ink(0, 0, 0, 255);
    card.DrawString(address.c_str(), (width - static_cast<long>(font.GetTextExtent(address.c_str()).w)) / 2, qrSide, font, ink);
    card.DrawString(code.c_str(), (width - static_cast<long>(font.GetTextExtent(code.c_str()).w)) / 2, qrSide + lineHeight, font, ink);
    return card;
}

} // namespace

void HelpDialog::OnMaterialize()
{
    MessageBox::OnMaterialize();
    disposePairingPicture();
    PairingInfo info = pairingInfo();
    if (info.address.empty()) return;
    CascadeBitmap card = pairingCard(info, scale());
    if (!card.IsValid()) return;
    m_pairingPicture = new CascadePictureWidget();
    m_pairingPicture->LoadPictureFromBitmap(card, 2);
    AddChild(m_pairingPicture);
    // Under the logo, at the box's right edge.
    CascadeRect box = GetRectAbsolute();
    long margin = std::lround(16 * scale());
    long x = static_cast<long>(box.w) - static_cast<long>(card.GetWidth()) - margin;
    long y = std::lround(125 * scale());
    m_pairingPicture->SetRectRelative(CascadeRect(x, y, card.GetWidth(), card.GetHeight()));
    m_pairingPicture->Materialize(1);
}

void HelpDialog::OnVanish()
{
    MessageBox::OnVanish();
    ClearFocus(true);
    if (m_parent) m_parent->SetFocus(true);
    RedrawScreen();
    if (m_mainWindow) m_mainWindow->setPause(false);
}
