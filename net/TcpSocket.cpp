#include "net/TcpSocket.h"

#include "net/NameLookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int millisecondsLeft(Deadline deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

SocketHandle::~SocketHandle()
{
    if (m_fd >= 0)
        close(m_fd);
}

namespace {

// Asked before connect, so that the window scale offered covers it. Whole
// responses are read in small receives: with the default buffer, which
// stays small because the reader keeps up, the peer is held to a narrow
// window and every few receives cost a window update and a burst of small
// segments.
const int kReceiveBufferBytes = 4 * 1024 * 1024;

// A buffer set by hand is fixed, and the kernel caps it at rmem_max: where
// that cap is below the size asked, the kernel's own tuning, which may go
// further on a long link, is left alone.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool wideReceiveBufferAllowed()
{
    static const bool allowed = [] {
        std::unique_ptr<FILE, FileCloser> f(std::fopen("/proc/sys/net/core/rmem_max", "r"));
        long cap = 0;
        return f && std::fscanf(f.get(), "%ld", &cap) == 1 && cap >= kReceiveBufferBytes;
    }();
    return allowed;
}

} // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

int openStreamSocket(int family)
{
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && wideReceiveBufferAllowed())
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes); // a hint
    return fd;
}

namespace {

ConnectOutcome connectSocketAddress(int fd, const sockaddr* sa, socklen_t len, Deadline deadline);

} // namespace

ConnectOutcome connectBefore(int fd, std::uint32_t address, std::uint16_t port, Deadline deadline)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return connectSocketAddress(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa, deadline);
}

ConnectOutcome connectBefore(int fd, const HostAddress& address, std::uint16_t port, Deadline deadline)
{
    sockaddr_storage sa = address.address;
    if (sa.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(port);
    else if (sa.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(port);
    else
        return ConnectOutcome::Failed;
    return connectSocketAddress(fd, reinterpret_cast<sockaddr*>(&sa), address.length, deadline);
}

namespace {

ConnectOutcome connectSocketAddress(int fd, const sockaddr* sa, socklen_t len, Deadline deadline)
{
    if (connect(fd, sa, len) == 0)
        return ConnectOutcome::Connected;
    if (errno != EINPROGRESS && errno != EINTR)
        return ConnectOutcome::Failed;
    for (;;) {
        int left = millisecondsLeft(deadline);
        if (left == 0)
            return ConnectOutcome::TimedOut;
        pollfd p { fd, POLLOUT, 0 };
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return ConnectOutcome::Failed;
        if (r == 0)
            return ConnectOutcome::TimedOut;
        break;
    }
    int soError = 0;
    socklen_t errLen = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &errLen) != 0 || soError != 0)
        return ConnectOutcome::Failed;
    return ConnectOutcome::Connected;
}

} // namespace
