#include "core/PairingInfo.h"

#include <mutex>

namespace {
std::mutex gMutex;
PairingInfo gInfo;
} // namespace

void setPairingInfo(const std::string& address, const std::string& code)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInfo.address = address;
    gInfo.code = code;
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
    gInfo.address.clear();
    gInfo.code.clear();
    gInfo.otherAddresses.clear();
    gInfo.loopbackOnly = false;
    ++gInfo.generation;
}

PairingInfo pairingInfo()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInfo;
}

std::string groupedPairingCode(const std::string& code)
{
    if (code.size() != 8)
        return code;
    return code.substr(0, 4) + "-" + code.substr(4);
}

std::string pairingLink(const PairingInfo& info)
{
    if (info.address.empty())
        return "";
    return info.address + "#pair=" + info.code;
}
