// Which of the box's addresses the QR code and the screen give a phone.
#include "web/BoxAddress.h"

#include <gtest/gtest.h>

namespace {

InterfaceAddress at(const char* interface, const char* address, bool loopback = false)
{
    return { interface, address, loopback };
}

} // namespace

TEST(BoxAddress, the_default_route_wins_then_ordinary_interfaces_then_containers)
{
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> addresses;
        const char* defaultRoute;
        const char* main;
        std::vector<std::string> others;
        bool loopbackOnly;
    } cases[] = {
        { "docker0 listed first, wlan0 holds the route",
          { at("lo", "127.0.0.1", true), at("docker0", "172.17.0.1"), at("wlan0", "192.168.1.20") },
          "wlan0",
          "192.168.1.20",
          { "172.17.0.1" },
          false },
        { "no default route: the first ordinary interface",
          { at("docker0", "172.17.0.1"), at("br-1a2b3c", "172.18.0.1"), at("veth9", "10.9.0.1"), at("eth0", "10.0.0.5") },
          "",
          "10.0.0.5",
          { "172.17.0.1", "172.18.0.1", "10.9.0.1" },
          false },
        { "the route through a container bridge is still the route", { at("eth0", "10.0.0.5"), at("docker0", "172.17.0.1") }, "docker0", "172.17.0.1", { "10.0.0.5" }, false },
        { "IPv4 before IPv6 on one interface", { at("wlan0", "[fd00::20]"), at("wlan0", "192.168.1.20") }, "wlan0", "192.168.1.20", { "[fd00::20]" }, false },
        { "containers only", { at("docker0", "172.17.0.1") }, "", "172.17.0.1", {}, false },
        { "loopback alone", { at("lo", "127.0.0.1", true), at("lo", "[::1]", true) }, "", "127.0.0.1", {}, true },
        { "nothing at all", {}, "", "127.0.0.1", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAddresses got = choosePageAddresses(c.addresses, c.defaultRoute);
        EXPECT_EQ(got.main, c.main);
        EXPECT_EQ(got.others, c.others);
        EXPECT_EQ(got.loopbackOnly, c.loopbackOnly);
    }
}

TEST(BoxAddress, the_default_route_is_read_from_the_route_table)
{
    const char* heading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    EXPECT_EQ(defaultRouteInterface(std::string(heading)
                                    + "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                                      "wlan0\t00000000\t0132A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"),
              "wlan0");
    EXPECT_EQ(defaultRouteInterface(std::string(heading) + "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"), "");
    EXPECT_EQ(defaultRouteInterface(""), "");
    EXPECT_EQ(defaultRouteInterface("garbage\nmore garbage without fields\n"), "");
    EXPECT_TRUE(isContainerOrVirtualInterface("docker0"));
    EXPECT_TRUE(isContainerOrVirtualInterface("virbr0"));
    EXPECT_FALSE(isContainerOrVirtualInterface("wlan0"));
    EXPECT_FALSE(isContainerOrVirtualInterface("enp3s0"));
    EXPECT_FALSE(isContainerOrVirtualInterface("br0")); // a LAN bridge is the LAN
}
