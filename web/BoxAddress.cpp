#include "web/BoxAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

bool isContainerOrVirtualInterface(const std::string& name)
{
    static const char* const prefixes[] = { "docker", "br-", "veth", "virbr", "lxcbr", "lxdbr", "cni", "podman",
                                            "vboxnet", "vmnet", "flannel", "cali", "cilium", "kube" };
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0)
            return true;
    return false;
}

PageAddresses choosePageAddresses(const std::vector<InterfaceAddress>& addresses, const std::string& defaultRoute)
{
    // Rank: the default route's interface, then ordinary interfaces, then
    // those of containers; IPv4 before IPv6 within each; the system's order
    // otherwise.
    struct Ranked {
        int rank;
        std::size_t order;
        const InterfaceAddress* a;
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const InterfaceAddress& a = addresses[i];
        if (a.loopback || a.address.empty())
            continue;
        int rank = !defaultRoute.empty() && a.interface == defaultRoute ? 0
            : isContainerOrVirtualInterface(a.interface)                ? 4
                                                                        : 2;
        if (a.address.front() == '[')
            ++rank;
        ranked.push_back({ rank, i, &a });
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) { return x.rank < y.rank; });
    PageAddresses out;
    if (ranked.empty()) {
        out.main = "127.0.0.1";
        return out;
    }
    out.loopbackOnly = false;
    out.main = ranked.front().a->address;
    for (std::size_t i = 1; i < ranked.size(); ++i)
        if (std::find(out.others.begin(), out.others.end(), ranked[i].a->address) == out.others.end()
            && ranked[i].a->address != out.main)
            out.others.push_back(ranked[i].a->address);
    return out;
}

std::string defaultRouteInterface(const std::string& procNetRoute)
{
    std::istringstream in(procNetRoute);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        if (destination == "00000000" && mask == "00000000")
            return name;
    }
    return "";
}

PageAddresses boxPageAddresses()
{
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || !i->ifa_name || !(i->ifa_flags & IFF_UP))
                continue;
            char text[INET6_ADDRSTRLEN] = "";
            InterfaceAddress a;
            a.interface = i->ifa_name;
            if (i->ifa_addr->sa_family == AF_INET) {
                const in_addr& v4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
                a.loopback = (ntohl(v4.s_addr) >> 24) == 127;
                inet_ntop(AF_INET, &v4, text, sizeof text);
                a.address = text;
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
                if (IN6_IS_ADDR_LINKLOCAL(&v6))
                    continue; // needs a zone a phone's browser cannot take
                a.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
                inet_ntop(AF_INET6, &v6, text, sizeof text);
                a.address = std::string("[") + text + "]";
            } else {
                continue;
            }
            addresses.push_back(std::move(a));
        }
        freeifaddrs(list);
    }
    std::ifstream route("/proc/net/route");
    std::stringstream text;
    text << route.rdbuf();
    return choosePageAddresses(addresses, defaultRouteInterface(text.str()));
}
