// The address a phone reaches the box's page at, for the QR code and the
// screen: the address of the interface that holds the default route, else
// the first that is not a bridge of containers or another virtual interface
// (docker0 beside wlan0 must not win), IPv4 before IPv6. The others are
// listed under it; a box with loopback alone says so.
#pragma once

#include <string>
#include <vector>

struct InterfaceAddress {
    std::string interface; // "wlan0"
    std::string address; // "192.168.1.20", or "[fd00::2]" for IPv6
    bool loopback = false;
};

struct PageAddresses {
    std::string main; // the address to show and encode; "127.0.0.1" with loopback alone
    std::vector<std::string> others; // the box's other outside addresses, best first
    bool loopbackOnly = true;
};

// True for the interfaces of containers and virtual machines: docker0,
// br-1a2b (Docker networks), veth*, virbr*, lxcbr*, lxdbr*, cni*, podman*,
// vboxnet*, vmnet*, flannel*, cali*, cilium*, kube*.
bool isContainerOrVirtualInterface(const std::string& name);

// The choice over addresses in the system's order; defaultRoute names the
// interface of the default route ("" when there is none).
PageAddresses choosePageAddresses(const std::vector<InterfaceAddress>& addresses, const std::string& defaultRoute);

// The interface of the IPv4 default route in /proc/net/route's text, "" when none.
std::string defaultRouteInterface(const std::string& procNetRoute);

// The choice over this box's interfaces now.
PageAddresses boxPageAddresses();
