// What the screen shows to let a phone in: the web page's address and the
// pairing code. Set by the web service (and again when it replaces the
// code), read by the help dialog and the status picture. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PairingInfo {
    std::string address; // "http://192.168.1.20:8080/"
    std::string code; // eight digits
    std::uint64_t generation = 0; // grows with every change
    std::vector<std::string> otherAddresses; // the page at the box's other addresses, best first
    bool loopbackOnly = false; // the box has no address outside itself
};

void setPairingInfo(const std::string& address, const std::string& code);
// The page's other addresses, and whether the box is on no network at all.
void setOtherPageAddresses(const std::vector<std::string>& others, bool loopbackOnly);
void clearPairingInfo();
// Empty address and code while the web service is not running.
PairingInfo pairingInfo();

// "1234-5678" of "12345678".
std::string groupedPairingCode(const std::string& code);
// "http://ADDR:PORT/#pair=NNNNNNNN": what the QR code holds.
std::string pairingLink(const PairingInfo& info);
