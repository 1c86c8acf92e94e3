#include "web/AddressGroup.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

std::string groupOf(const in6_addr& a)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        return text;
    }
    in6_addr prefix {};
    std::memcpy(prefix.s6_addr, a.s6_addr, 8);
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace

std::string addressGroup(const std::string& address)
{
    in6_addr a6 {};
    if (address.find(':') != std::string::npos && inet_pton(AF_INET6, address.c_str(), &a6) == 1)
        return groupOf(a6);
    return address;
}

std::string addressGroup(const sockaddr* address)
{
    if (!address)
        return "";
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family == AF_INET6)
        return groupOf(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return "";
}
