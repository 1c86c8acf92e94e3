// The socket steps of one HTTP request: a connect bounded by a deadline
// (the name lookup is in NameLookup.h). Safe to call from several threads.
#pragma once

#include <chrono>
#include <cstdint>

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left before the deadline; 0 once it has passed.
int millisecondsLeft(Deadline deadline);

// A socket descriptor closed when the handle goes.
class SocketHandle {
public:
    explicit SocketHandle(int fd = -1)
        : m_fd(fd)
    {
    }
    ~SocketHandle();
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SocketHandle(SocketHandle&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A non-blocking TCP stream socket with a wide receive buffer where the
// system allows one (-1 on failure).
int openStreamSocket(int family = 2 /* AF_INET */);

enum class ConnectOutcome { Connected,
                            Failed,
                            TimedOut };

// Connects a non-blocking socket, waiting no later than the deadline.
ConnectOutcome connectBefore(int fd, std::uint32_t address, std::uint16_t port, Deadline deadline);
// The same for an IPv4 or IPv6 socket address (its port is replaced).
struct HostAddress;
ConnectOutcome connectBefore(int fd, const HostAddress& address, std::uint16_t port, Deadline deadline);
