// Finding ONVIF devices: WS-Discovery Probes for NetworkVideoTransmitter and
// Device, sent by UDP multicast (239.255.255.250 and ff02::c, port 3702) on
// every interface that takes multicast, a few times over a few seconds;
// the ProbeMatches that come back are merged into one entry per device.
// discoverDevices() blocks for the whole search; safe from any thread.
#pragma once

#include "onvif/SoapMessages.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

struct DiscoveredDevice {
    std::string xaddr; // the device service, on the host that answered
    std::string address; // that host, as text (IPv6 without brackets)
    std::string name, hardware;
    std::string endpoint; // the device's own id (urn:uuid:...)
};

struct DiscoveryOptions {
    std::chrono::milliseconds duration { 3000 };
    int rounds = 3; // each probe sent this many times, spread over the first two thirds
    unsigned port = 3702;
    bool ipv6 = true;
};

// What answers and datagrams a search has already taken, and the devices.
struct DiscoveryMerge {
    std::vector<DiscoveredDevice> devices;
    std::set<std::string> messageIds;
    std::set<std::string> datagrams; // answers without a message id, by text
    std::set<std::string> probeIds; // ours: an answer relating to another is not ours
};
inline constexpr std::size_t kMostDevices = 256;

// Adds one answer (its text, from host source) to merge. A device keeps
// the first xaddr on the answering host; one whose xaddrs all name another
// host (a spoofed or mistaken answer) is left out, so a password never goes
// to a host that did not answer. False when the answer was not taken.
bool mergeProbeAnswer(DiscoveryMerge& merge, const std::string& text, const std::string& source);

std::vector<DiscoveredDevice> discoverDevices(const DiscoveryOptions& options = {});
