// Arbitrary bytes as a device's reply and as a discovery answer: every
// reader gives its result without fault, within its limits, and an address
// it finds, moved to the reached host, names that host.
#include "core/Log.h"
#include "onvif/DeviceUrls.h"
#include "onvif/SoapMessages.h"
#include "onvif/WsDiscovery.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Log::disable();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::int64_t t = 0;
    deviceClockOf(text, &t);
    soapFaultOf(text);
    deviceInformationOf(text);
    servicesOf(text);
    capabilitiesOf(text);
    if (profilesOf(text).size() > kMostProfiles)
        std::abort();
    WebAddress reached;
    parseWebAddress("http://192.0.2.10:8080/onvif/device_service", &reached);
    for (const std::string& named : { mediaUriOf(text), text.substr(0, 2048) }) {
        std::string moved = mediaUrlOnReachedHost(named, reached, 80);
        if (!moved.empty() && urlHost(moved) != "192.0.2.10")
            std::abort();
        std::string service = serviceOnReachedDevice(named, reached);
        if (!service.empty() && service.rfind("http://192.0.2.10:8080/", 0) != 0)
            std::abort();
    }
    DiscoveryMerge merge;
    mergeProbeAnswer(merge, text, "192.0.2.10");
    for (const DiscoveredDevice& d : merge.devices)
        if (urlHost(d.xaddr) != "192.0.2.10")
            std::abort();
    WebAddress typed;
    std::string message;
    if (deviceServiceAddress(text.substr(0, 600), &typed, &message) && typed.scheme != "http" && typed.scheme != "https")
        std::abort();
    return 0;
}
