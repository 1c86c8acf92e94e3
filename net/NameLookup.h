// Host name to addresses, IPv4 and IPv6, within a deadline. The lookup is
// asynchronous (c-ares): a resolver that never answers costs no more than
// the time left, and no thread is left behind. Safe to call from several
// threads at once; each call reads the resolver configuration afresh.
#pragma once

#include "net/TcpSocket.h"

#include <sys/socket.h>
#include <vector>

// One address of a host, ready for connect (the port is 0).
struct HostAddress {
    sockaddr_storage address {};
    socklen_t length = 0;
    int family() const { return address.ss_family; }
};

enum class LookupOutcome {
    Found, // at least one address, in the order to try them
    NotFound, // no such name, no address, or no answer from any resolver
    TimedOut, // the deadline passed first
};

// A dotted IPv4 address or an IPv6 address (bracketed or not) is taken as
// it stands. Any other host ending in a decimal digit is not a name and is
// not found; any other name is looked up, both address families at once.
LookupOutcome lookUpHost(const char* host, Deadline deadline, std::vector<HostAddress>* addresses);
