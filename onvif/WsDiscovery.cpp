#include "onvif/WsDiscovery.h"

#include "core/Log.h"
#include "onvif/DeviceUrls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kGroup4[] = "239.255.255.250";
constexpr char kGroup6[] = "ff02::c";
constexpr int kMostDatagrams = 4096; // a flood ends the search's reading, not the box

struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void logLine(const std::string& text)
{
    Log::write(("ONVIF discovery: " + text).c_str());
}

bool isLinkLocal6(const std::string& host)
{
    in6_addr a {};
    return inet_pton(AF_INET6, host.c_str(), &a) == 1 && IN6_IS_ADDR_LINKLOCAL(&a);
}

// The interfaces that take multicast: IPv4 addresses and IPv6 indexes.
void multicastInterfaces(std::vector<in_addr>* v4, std::vector<unsigned>* v6)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_MULTICAST))
            continue;
        if (i->ifa_addr->sa_family == AF_INET)
            v4->push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
        else if (i->ifa_addr->sa_family == AF_INET6) {
            unsigned index = if_nametoindex(i->ifa_name);
            if (index && std::find(v6->begin(), v6->end(), index) == v6->end())
                v6->push_back(index);
        }
    }
    freeifaddrs(list);
}

void sendProbes(int s4, int s6, const std::vector<in_addr>& v4, const std::vector<unsigned>& v6, unsigned port,
                const std::vector<std::string>& probes)
{
    if (s4 >= 0) {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, kGroup4, &to.sin_addr);
        for (const in_addr& a : v4) {
            setsockopt(s4, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
            for (const std::string& p : probes)
                sendto(s4, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
    if (s6 >= 0) {
        sockaddr_in6 to {};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, kGroup6, &to.sin6_addr);
        for (unsigned index : v6) {
            to.sin6_scope_id = index;
            setsockopt(s6, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
            for (const std::string& p : probes)
                sendto(s6, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
}

std::string sourceText(const sockaddr_storage& from)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (from.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&from)->sin_addr, text, sizeof text);
    else if (from.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

} // namespace

bool mergeProbeAnswer(DiscoveryMerge& merge, const std::string& text, const std::string& source)
{
    if (text.size() > kLargestDatagram) {
        logLine("an answer from " + source + " larger than 64 KiB was left out");
        return false;
    }
    ProbeAnswer answer = probeAnswerOf(text);
    if (!answer.parsed) {
        logLine("an answer from " + source + " that is no ProbeMatches was left out");
        return false;
    }
    if (!answer.relatesTo.empty() && !merge.probeIds.empty() && !merge.probeIds.count(answer.relatesTo))
        return false; // an answer to someone else's probe
    if (!answer.messageId.empty() ? !merge.messageIds.insert(answer.messageId).second
                                  : !merge.datagrams.insert(source + "\n" + text).second)
        return false; // the same answer again
    bool taken = false;
    for (const ProbeMatch& m : answer.matches) {
        std::string xaddr;
        for (const std::string& x : m.xaddrs) {
            std::string scheme = x.substr(0, x.find("://"));
            if ((scheme == "http" || scheme == "https") && sameHost(urlHost(x), source)) {
                xaddr = x;
                break;
            }
        }
        if (xaddr.empty()) {
            logLine("an answer from " + source + " naming no address on " + source + " was left out");
            continue;
        }
        if (isLinkLocal6(source))
            continue; // not reachable by address alone; the device answers on IPv4 too
        bool merged = false;
        for (DiscoveredDevice& d : merge.devices) {
            bool same = (!m.endpoint.empty() && d.endpoint == m.endpoint) || d.xaddr == xaddr;
            if (!same)
                continue;
            if (d.name.empty())
                d.name = m.name;
            if (d.hardware.empty())
                d.hardware = m.hardware;
            // An IPv4 answer of a device first seen on IPv6 gives the plainer address.
            if (d.address.find(':') != std::string::npos && source.find(':') == std::string::npos) {
                d.address = source;
                d.xaddr = xaddr;
            }
            merged = true;
            break;
        }
        if (!merged && merge.devices.size() < kMostDevices)
            merge.devices.push_back({ xaddr, source, m.name, m.hardware, m.endpoint });
        taken = true;
    }
    return taken;
}

std::vector<DiscoveredDevice> discoverDevices(const DiscoveryOptions& options)
{
    std::vector<in_addr> v4;
    std::vector<unsigned> v6;
    multicastInterfaces(&v4, &v6);
    Fd s4(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    Fd s6(options.ipv6 && !v6.empty() ? socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1);
    if (s4.fd >= 0) {
        unsigned char ttl = 1;
        setsockopt(s4.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    if (s6.fd >= 0) {
        int one = 1, hops = 1;
        setsockopt(s6.fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        setsockopt(s6.fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
        sockaddr_in6 any {};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        if (bind(s6.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            close(s6.fd);
            s6.fd = -1;
        }
    }
    if (v4.empty() && v6.empty())
        logLine("no network interface takes multicast");

    DiscoveryMerge merge;
    std::vector<std::string> probes;
    for (const char* type : { "dn:NetworkVideoTransmitter", "tds:Device" }) {
        std::string id = newMessageId();
        merge.probeIds.insert(id);
        probes.push_back(probeMessage(id, type));
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    Clock::time_point end = start + options.duration;
    int rounds = std::max(1, options.rounds);
    auto spacing = options.duration * 2 / 3 / rounds;
    int sent = 0;
    int datagrams = 0;
    std::string buffer(kLargestDatagram + 1, '\0');
    for (;;) {
        Clock::time_point now = Clock::now();
        if (sent < rounds && now >= start + spacing * sent) {
            sendProbes(s4.fd, s6.fd, v4, v6, options.port, probes);
            ++sent;
        }
        if (now >= end || datagrams >= kMostDatagrams)
            break;
        Clock::time_point next = sent < rounds ? std::min(end, start + spacing * sent) : end;
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
        pollfd fds[2] = { { s4.fd, POLLIN, 0 }, { s6.fd, POLLIN, 0 } };
        int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            break;
        for (const pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & POLLIN))
                continue;
            for (int i = 0; i < 64 && datagrams < kMostDatagrams; ++i) {
                sockaddr_storage from {};
                socklen_t fromLen = sizeof from;
                // MSG_TRUNC: the datagram's whole length, to see one too large.
                ssize_t n = recvfrom(p.fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                                     &fromLen);
                if (n < 0)
                    break;
                ++datagrams;
                std::string source = sourceText(from);
                if (static_cast<std::size_t>(n) > kLargestDatagram) {
                    logLine("an answer from " + source + " larger than 64 KiB was left out");
                    continue;
                }
                mergeProbeAnswer(merge, buffer.substr(0, static_cast<std::size_t>(n)), source);
            }
        }
    }
    logLine(std::to_string(merge.devices.size()) + " device(s) found");
    return merge.devices;
}
