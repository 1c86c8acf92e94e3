#include "core/PairingInfo.h"

#include <ctime>
#include <mutex>

namespace {
std::mutex gMutex;
PairingInfo gInfo;
std::function<void()> gOpener; // guarded by gOpenerMutex
std::mutex gOpenerMutex;
} // namespace

void setPairingAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInfo.address = address;
    gInfo.code.clear();
    gInfo.open = false;
    gInfo.closesAt = 0;
    gInfo.closedReason = PairingClosedReason::NotOpened;
    ++gInfo.generation;
}

void setPairingWindowOpen(const std::string& code, std::int64_t closesAt)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInfo.code = code;
    gInfo.open = true;
    gInfo.closesAt = closesAt;
    ++gInfo.generation;
}

void setPairingWindowClosed(PairingClosedReason why)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInfo.code.clear();
    gInfo.open = false;
    gInfo.closesAt = 0;
    gInfo.closedReason = why;
    ++gInfo.generation;
}

void setOtherPageAddresses(const std::vector<std::string>& others, bool loopbackOnly)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInfo.otherAddresses = others;
    gInfo.loopbackOnly = loopbackOnly;
    ++gInfo.generation;
}

void clearPairingInfo()
{
    std::lock_guard<std::mutex> lock(gMutex);
    std::uint64_t generation = gInfo.generation + 1;
    gInfo = PairingInfo {};
    gInfo.generation = generation;
}

PairingInfo pairingInfo()
{
    std::lock_guard<std::mutex> lock(gMutex);
    PairingInfo info = gInfo;
    if (info.open && static_cast<std::int64_t>(std::time(nullptr)) >= info.closesAt) {
        info.open = false;
        info.code.clear();
        info.closedReason = PairingClosedReason::TimedOut;
    }
    return info;
}

void setPairingWindowOpener(std::function<void()> opener)
{
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    gOpener = std::move(opener);
}

void openPairingWindow()
{
    std::function<void()> opener;
    {
        std::lock_guard<std::mutex> lock(gOpenerMutex);
        opener = gOpener;
    }
    if (opener)
        opener();
}

std::string groupedPairingCode(const std::string& code)
{
    if (code.size() != 8)
        return code;
    return code.substr(0, 4) + "-" + code.substr(4);
}

std::string pairingLink(const PairingInfo& info)
{
    if (info.address.empty() || !info.open)
        return "";
    return info.address + "#pair=" + info.code;
}
