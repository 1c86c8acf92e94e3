#include "ui/HelpDialog.h"

#include "core/PairingInfo.h"
#include "imaging/QrCode.h"
#include "ui/TextWindow.h"
#include "ui/VistaroSix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

#ifndef VISTARO_VERSION
#define VISTARO_VERSION "0"
#endif

std::string HelpDialog::shownText(const std::string& pageAddress)
{
    std::string credit = "Vistaro " VISTARO_VERSION;
    if (!pageAddress.empty()) {
        // As typed into a browser: no scheme, no closing slash.
        std::string typed = pageAddress;
        if (typed.rfind("http://", 0) == 0)
            typed.erase(0, 7);
        if (!typed.empty() && typed.back() == '/')
            typed.pop_back();
        credit += ", " + typed;
    }
    const char* rest = std::strchr(kHelpText, '\n');
    return credit + (rest ? rest : "\n");
}

HelpDialog::HelpDialog(CascadeWindow* parent, VistaroSixWindow* mainWindow)
    : m_parent(parent)
    , m_mainWindow(mainWindow)
{
    m_shownText = shownText("");
    m_text = m_shownText.c_str();
    m_pictureFile = "Vistaro.roku.png";
}

HelpDialog::~HelpDialog()
{
    disposePairingPicture();
}

void HelpDialog::disposePairingPicture()
{
    // A null pointer makes a repeated call do nothing. Detaching comes before the delete so the
    // box keeps no pointer to a freed child.
    if (!m_pairingPicture) return;
    RemoveChild(m_pairingPicture);
    delete m_pairingPicture;
    m_pairingPicture = nullptr;
}

namespace {

// The address in lines of at most maxWidth, broken after a ':' or '/'
// (an IPv6 address is long); one line when it fits.
std::vector<std::string> addressLines(const std::string& address, CascadeFont& font, long maxWidth)
{
    std::vector<std::string> lines;
    std::string rest = address;
    while (!rest.empty()) {
        if (static_cast<long>(font.GetTextExtent(rest.c_str()).w) <= maxWidth) {
            lines.push_back(rest);
            break;
        }
        std::size_t cut = 0;
        for (std::size_t i = 1; i < rest.size(); ++i)
            if ((rest[i - 1] == ':' || rest[i - 1] == '/')
                && static_cast<long>(font.GetTextExtent(rest.substr(0, i).c_str()).w) <= maxWidth)
                cut = i;
        if (cut == 0) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
    }
    return lines;
}

// White card: the QR code (dark on white, with its quiet zone) and under
// it the page's address and the pairing code. With no pairing window open:
// the way to open one, on the same card.
CascadeBitmap closedPairingCard(const PairingInfo& info, double scale, long maxWidth)
{
    CascadeFont font(CascadeFont::Attributes("system", CascadeFont::kWeightBold, static_cast<unsigned long>(std::max(10L, std::lround(17 * scale)))));
    std::vector<std::string> said;
    if (info.closedReason == PairingClosedReason::WrongCodes) said.emplace_back(kPairingClosedWrongCodes);
    said.emplace_back(kPressInfoToPair);
    // Each sentence broken between words to the room there is, so that it
    // stays readable from across the room rather than shrunk to fit.
    long inner = std::max(40L, maxWidth - 16);
    auto widthOf = [&](const std::string& t) { return static_cast<long>(font.GetTextExtent(t.c_str()).w); };
    std::vector<std::string> lines;
    for (const std::string& sentence : said) {
        std::string line;
        std::size_t at = 0;
        while (at < sentence.size()) {
            std::size_t end = sentence.find(' ', at);
            std::string word = sentence.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? sentence.size() : end + 1;
            std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && widthOf(longer) > inner) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        if (!line.empty()) lines.push_back(line);
    }
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 2;
    long width = 0;
    for (const std::string& line : lines)
        width = std::max(width, widthOf(line) + 16);
    long height = lineHeight * static_cast<long>(lines.size()) + 12;
    CascadeBitmap card(CascadeDims(static_cast<unsigned long>(width), static_cast<unsigned long>(height)));
    card.FillRectangle(CascadeRect(0, 0, static_cast<unsigned long>(width), static_cast<unsigned long>(height)), CascadeColor(255, 255, 255, 255));
    for (std::size_t i = 0; i < lines.size(); ++i)
        card.DrawString(lines[i].c_str(), (width - widthOf(lines[i])) / 2, 6 + lineHeight * static_cast<long>(i), font, CascadeColor(0, 0, 0, 255));
    return card;
}

// While a window is open: the QR code, the page's address and the pairing
// code, at most maxWidth wide where the address can be broken to fit.
CascadeBitmap pairingCard(const PairingInfo& info, double scale, long maxWidth)
{
    if (!info.open) return closedPairingCard(info, scale, maxWidth);
    QrModules qr = encodeQr(pairingLink(info));
    if (qr.size <= 0) return CascadeBitmap();
    int side = qrSideWithQuietZone(qr);
    long module = std::max(2L, std::lround(5 * scale));
    long qrSide = module * side;
    CascadeFont font(CascadeFont::Attributes("system", CascadeFont::kWeightBold, static_cast<unsigned long>(std::max(10L, std::lround(17 * scale)))));
    std::vector<std::string> lines = addressLines(info.address, font, std::max(qrSide, maxWidth - 8));
    lines.push_back("Code " + groupedPairingCode(info.code));
    long textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, static_cast<long>(font.GetTextExtent(line.c_str()).w));
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 2;
    long width = std::max(qrSide, textWidth + 8);
    long height = qrSide + static_cast<long>(lines.size()) * lineHeight + 6;
    CascadeBitmap card(CascadeDims(static_cast<unsigned long>(width), static_cast<unsigned long>(height)));
    card.FillRectangle(CascadeRect(0, 0, static_cast<unsigned long>(width), static_cast<unsigned long>(height)), CascadeColor(255, 255, 255, 255));
    long left = (width - qrSide) / 2;
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.isDark(x, y))
                card.FillRectangle(CascadeRect(left + (x + 4) * module, (y + 4) * module, static_cast<unsigned long>(module), static_cast<unsigned long>(module)), CascadeColor(0, 0, 0, 255));
    CascadeColor ink(0, 0, 0, 255);
    for (std::size_t i = 0; i < lines.size(); ++i)
        card.DrawString(lines[i].c_str(), (width - static_cast<long>(font.GetTextExtent(lines[i].c_str()).w)) / 2,
                        qrSide + static_cast<long>(i) * lineHeight, font, ink);
    return card;
}

} // namespace

void HelpDialog::OnMaterialize()
{
    PairingInfo info = pairingInfo();
    // Before the box lays itself out: the text decides where its button goes.
    // An address too long for the room left of the logo stays on the card
    // alone.
    m_shownText = shownText(info.address);
    std::string credit = m_shownText.substr(0, m_shownText.find('\n')) + "\n";
    if (TextWindow::textRight(credit.c_str(), scale()) > std::lround(540 * scale()))
        m_shownText = shownText("");
    m_text = m_shownText.c_str();
    MessageBox::OnMaterialize();
    disposePairingPicture();
    if (info.address.empty()) return;
    // The card stays clear of the key list beside it (the credit line is
    // above it): a long address (IPv6) is broken into lines, and the card
    // made smaller while it is still too wide.
    CascadeRect box = GetRectAbsolute();
    long margin = std::lround(16 * scale());
    const char* keys = std::strchr(m_text, '\n');
    long room = static_cast<long>(box.w) - margin - (TextWindow::textRight(keys ? keys + 1 : m_text, scale()) + margin);
    CascadeBitmap card;
    for (double s = scale(); s > 0.25 * scale(); s *= 0.9) {
        card = pairingCard(info, s, room);
        if (!card.IsValid() || static_cast<long>(card.GetWidth()) <= room) break;
    }
    if (!card.IsValid()) return;
    m_pairingPicture = new CascadePictureWidget();
    m_pairingPicture->LoadPictureFromBitmap(card, 2);
    AddChild(m_pairingPicture);
    // Under the logo, at the box's right edge.
    long x = static_cast<long>(box.w) - static_cast<long>(card.GetWidth()) - margin;
    long y = std::lround(125 * scale());
    m_pairingPicture->SetRectRelative(CascadeRect(x, y, card.GetWidth(), card.GetHeight()));
    m_pairingPicture->Materialize(1);
}

void HelpDialog::OnVanish()
{
    // The card is not deleted here; the next opening or the destructor does that.
    MessageBox::OnVanish();
    ClearFocus(true);
    if (m_parent) m_parent->SetFocus(true);
    RedrawScreen();
    if (m_mainWindow) m_mainWindow->setPause(false);
}
