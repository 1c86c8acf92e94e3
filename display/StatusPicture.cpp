#include "display/StatusPicture.h"

#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "core/PairingInfo.h"
#include "display/DesktopWindow.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"
#include "imaging/QrCode.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> gRealPictureShown { false };

// Splits text after each ". " into lines, each cut to at most width
// characters at a space where it can be.
std::vector<std::string> wrap(const std::string& text, std::size_t width)
{
    std::vector<std::string> sentences;
    std::size_t from = 0;
    for (std::size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", from)) {
        sentences.push_back(text.substr(from, at + 1 - from));
        from = at + 2;
    }
    if (from < text.size())
        sentences.push_back(text.substr(from));
    std::vector<std::string> lines;
    for (std::string s : sentences) {
        while (s.size() > width) {
            std::size_t cut = s.rfind(' ', width);
            if (cut == std::string::npos || cut == 0)
                cut = width;
            lines.push_back(s.substr(0, cut));
            s = s.substr(cut == width ? cut : cut + 1);
        }
        lines.push_back(s);
    }
    return lines;
}

} // namespace

bool realPictureShown() { return gRealPictureShown; }
void noteRealPictureShown() { gRealPictureShown = true; }
void resetRealPictureShownForTesting() { gRealPictureShown = false; }

// The text on a plain picture of the screen's size, with the way in for a
// phone when withPairing and the web page runs; null when it cannot be
// drawn. Takes the font lock, so never called with the desktop held.
std::unique_ptr<Image> composeStatusPicture(const std::string& text, bool withPairing)
{
    long width = giWidth, height = giHeight;
    Bmp_Error_Code err = Bmp_Success;
    // Dark grey rather than black: the screen is on and has something to say.
    auto picture = std::make_unique<Image>(width, height, 40, 40, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success)
        return nullptr;
    int size = width >= 1200 ? 2 : 1;
    std::size_t columns = static_cast<std::size_t>(width / (8 * size)) - 4;
    std::vector<std::string> lines = wrap(text, columns);
    long rowHeight = 16L * size;
    long rows = height / rowHeight;
    // With the web page running: the way in for a phone under the text, a
    // QR code of the page's address with the pairing code, and both as text.
    PairingInfo pairing = pairingInfo();
    QrModules qr = withPairing ? encodeQr(pairingLink(pairing)) : QrModules {};
    // No window open: the way to open one (and why the last one closed).
    if (withPairing && !pairing.address.empty() && !pairing.open) {
        lines.emplace_back("");
        if (pairing.closedReason == PairingClosedReason::WrongCodes)
            lines.emplace_back(kPairingClosedWrongCodes);
        lines.emplace_back(kPressInfoToPair);
    }
    {
        LockGuard hold(mutexWallpaperProcessing);
        if (!fontHandler)
            return nullptr;
        if (qr.size > 0) {
            int side = qrSideWithQuietZone(qr);
            long first = 2;
            for (std::size_t i = 0; i < lines.size(); ++i)
                fontHandler->drawTextClearCentered(first + static_cast<long>(i), size, picture.get(), lines[i].c_str());
            long qrTop = (first + static_cast<long>(lines.size()) + 1) * rowHeight;
            // The code takes what is left above the lines under it.
            const long extra = pairing.loopbackOnly || pairing.otherAddresses.empty() ? 0 : 1;
            long room = height - qrTop - (4 + extra) * rowHeight;
            int module = static_cast<int>(std::min<long>(room, width / 2) / side);
            if (module > 8)
                module = 8;
            if (module >= 2) {
                long qrSide = static_cast<long>(module) * side;
                drawQrOnImage(*picture, qr, (width - qrSide) / 2, qrTop, module);
                long below = (qrTop + qrSide) / rowHeight + 1;
                std::string page = pairing.loopbackOnly
                    ? "This box is on no network yet: connect it to reach its page from a phone"
                    : "Phone or computer: " + pairing.address;
                std::string code = "Pairing code: " + groupedPairingCode(pairing.code);
                fontHandler->drawTextClearCentered(below, size, picture.get(), page.c_str());
                if (extra) {
                    // The box's other networks, for a phone on one of them.
                    std::string also = "Also at:";
                    for (const std::string& a : pairing.otherAddresses)
                        also += " " + a;
                    fontHandler->drawTextClearCentered(++below, size, picture.get(), also.c_str());
                }
                fontHandler->drawTextClearCentered(below + 1, size, picture.get(), code.c_str());
            }
        } else {
            long first = rows / 2 - static_cast<long>(lines.size()) / 2;
            for (std::size_t i = 0; i < lines.size(); ++i)
                fontHandler->drawTextClearCentered(first + static_cast<long>(i), size, picture.get(), lines[i].c_str());
        }
    }
    return picture;
}

// The notice waiting for the next picture's turn on the screen.
std::mutex gNoticeMutex;
std::unique_ptr<Image> gNotice;
std::string gNoticeText;

bool showStatusPicture(const std::string& text)
{
    if (gRealPictureShown || bExit)
        return false;
    std::unique_ptr<Image> picture = composeStatusPicture(text, true);
    if (!picture)
        return false;
    // Never wait here for the desktop: whoever holds it is showing a picture.
    if (pthread_mutex_trylock(&mutexDesktop) != 0)
        return false;
    bool shown = false;
    if (!gRealPictureShown && !bExit) {
        if (DesktopWindow* window = desktopWindow()) {
            window->showPicture(*picture);
            shown = true;
        }
    }
    pthread_mutex_unlock(&mutexDesktop);
    if (shown)
        Log::write(("Showing status: " + text).c_str());
    return shown;
}

void postStatusNotice(const std::string& text)
{
    std::unique_ptr<Image> picture = composeStatusPicture(text, false);
    if (!picture) {
        Log::write(("Could not draw the notice: " + text).c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gNotice = std::move(picture);
    gNoticeText = text;
}

void discardStatusNotice()
{
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gNotice.reset();
    gNoticeText.clear();
}

void holdPendingStatusNotice()
{
    std::unique_ptr<Image> notice;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        notice = std::move(gNotice);
        text = std::move(gNoticeText);
    }
    if (!notice || bExit)
        return;
    DesktopWindow* window = desktopWindow();
    if (!window)
        return;
    window->showPicture(*notice);
    notice.reset();
    Log::write(("Showing notice: " + text).c_str());
    // Long enough to be read. Like a picture's hold, a key ends it (and is
    // spent on it), and so does exit.
    for (int i = 0; i < kStatusNoticeSeconds * 10 && !bExit; ++i) {
        if (bNext) {
            bNext = false;
            break;
        }
        usleep(100 * 1000);
    }
}
