// What the screen shows to let a phone in: the web page's address and, while
// a pairing window is open, the pairing code. Set by the web service, read by
// the help dialog and the status picture. A window is opened by someone at
// the TV (Info): the user interface asks for one through openPairingWindow(),
// which the web service answers. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Why no window is open.
enum class PairingClosedReason { NotOpened,
                                 TimedOut,
                                 Paired,
                                 WrongCodes };

struct PairingInfo {
    std::string address; // "http://192.168.1.20:8080/"; empty while the page is off
    std::string code; // eight digits while a window is open, else empty
    bool open = false;
    std::int64_t closesAt = 0; // wall-clock seconds, while open
    PairingClosedReason closedReason = PairingClosedReason::NotOpened;
    std::uint64_t generation = 0; // grows with every change
    std::vector<std::string> otherAddresses; // the page at the box's other addresses, best first
    bool loopbackOnly = false; // the box has no address outside itself
};

// The page runs at address; no window is open yet.
void setPairingAddress(const std::string& address);
// A window is open with code until closesAt (wall-clock seconds).
void setPairingWindowOpen(const std::string& code, std::int64_t closesAt);
void setPairingWindowClosed(PairingClosedReason why);
// The page's other addresses, and whether the box is on no network at all.
void setOtherPageAddresses(const std::vector<std::string>& others, bool loopbackOnly);
void clearPairingInfo();
// The state now: a window past its closing time reads as closed (TimedOut).
PairingInfo pairingInfo();

// The text the screen shows in place of the code while no window is open.
inline constexpr char kPressInfoToPair[] = "Press Info to pair a phone";
inline constexpr char kPairingClosedWrongCodes[] = "Pairing closed after too many wrong codes";

// The web service's way to open a window; empty function to remove it.
void setPairingWindowOpener(std::function<void()> opener);
// Someone at the TV asked for a window (Info): a new code, shown at once.
// Nothing while the page is off.
void openPairingWindow();

// "1234-5678" of "12345678".
std::string groupedPairingCode(const std::string& code);
// "http://ADDR:PORT/#pair=NNNNNNNN": what the QR code holds; empty while no
// window is open.
std::string pairingLink(const PairingInfo& info);
