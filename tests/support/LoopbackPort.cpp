/*
 * Finds, probes and occupies TCP ports on 127.0.0.1. bindLoopback() is the shared step: it binds a
 * socket and reports the port it got, with 0 meaning failure. The two classes keep their sockets
 * open for their whole lifetime, because the open descriptors are what hold the port in its state.
 */
#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int bindLoopback(int fd, int port)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return 0;
    socklen_t len = sizeof sa;
    // With port 0 the kernel chooses, so the real number has to be read back from the socket.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

} // namespace

int freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int port = bindLoopback(fd, 0);
    close(fd);
    return port;
}

bool waitForLoopbackPort(int port, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // Each try uses a new socket, since one whose connect failed cannot portably be reused.
        // The loop tests the deadline last, so even a timeout of 0 tries once. A success is a real
        // connection that the server sees open and close.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

RefusedPort::RefusedPort()
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0)
        m_port = bindLoopback(m_fd, 0);
}

RefusedPort::~RefusedPort()
{
    if (m_fd >= 0)
        close(m_fd);
}

namespace {

// Starts a connect and reports whether it completes within ms.
bool connectsWithin(int fd, int port, int ms)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return true;
    // The socket must be non-blocking: only then does connect return at once with EINPROGRESS and
    // leave the waiting to poll.
    if (errno != EINPROGRESS)
        return false;
    pollfd p { fd, POLLOUT, 0 };
    if (poll(&p, 1, ms) != 1)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connect also makes the socket writable, so SO_ERROR has to tell the two apart.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

} // namespace

UnansweredPort::UnansweredPort()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return;
    m_port = bindLoopback(m_listen, 0);
    if (m_port == 0 || listen(m_listen, 0) != 0)
        return;
    // Fill the accept queue until an attempt goes unanswered.
    while (m_fillerCount < 16) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // Stored before the attempt, so the destructor closes the unanswered socket too. The loop
        // limit of 16 is the size of m_fillers.
        m_fillers[m_fillerCount++] = fd;
        if (!connectsWithin(fd, m_port, 200)) {
            m_valid = true;
            return;
        }
    }
}

UnansweredPort::~UnansweredPort()
{
    for (int i = 0; i < m_fillerCount; ++i)
        close(m_fillers[i]);
    if (m_listen >= 0)
        close(m_listen);
}
