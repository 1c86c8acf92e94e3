// The unit a home network's hosts are counted in: an IPv4 address alone, an
// IPv6 address by its /64 (any host can take as many addresses of its /64 as
// it likes). An IPv4-mapped IPv6 address counts as its IPv4 address. Used by
// the per-address limits of pairing and of connections.
#pragma once

#include <string>

struct sockaddr;

// "192.0.2.7" as it is; "2001:db8:1:2::5" gives "2001:db8:1:2::/64";
// "::ffff:192.0.2.7" gives "192.0.2.7". Text that is no address is its own
// group.
std::string addressGroup(const std::string& address);
// The same for a socket address; "" for another family.
std::string addressGroup(const sockaddr* address);
