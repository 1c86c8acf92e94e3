/*
 * Moves bytes over plain TCP by trying the socket first and polling only when it would block. A
 * transfer that can go on at once therefore never looks at the clock; the deadline limits the
 * waiting alone.
 */
#include "net/Transport.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

TransportStatus PlainTransport::sendAll(const char* data, std::size_t len, Deadline deadline)
{
    std::size_t sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the process.
        ssize_t n = send(m_fd, data + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return TransportStatus::Failed;
        int left = millisecondsLeft(deadline);
        pollfd p { m_fd, POLLOUT, 0 };
        // Any poll result but 0 leads back to send, which then reports a real socket error itself.
        if (left == 0 || poll(&p, 1, left) == 0)
            return TransportStatus::TimedOut;
    }
    return TransportStatus::Ok;
}

TransportStatus PlainTransport::receive(char* buffer, std::size_t len, Deadline deadline, std::size_t* got,
                                        bool* waited, int* code)
{
    *waited = false;
    for (;;) {
        ssize_t n = recv(m_fd, buffer, len, MSG_DONTWAIT);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return TransportStatus::Ok;
        }
        if (n == 0)
            return TransportStatus::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *code = static_cast<int>(n);
            return TransportStatus::Failed;
        }
        // Nothing yet: wait, but never past the deadline, so a silent peer
        // cannot hold this thread.
        int left = millisecondsLeft(deadline);
        pollfd p { m_fd, POLLIN, 0 };
        int r = left > 0 ? poll(&p, 1, left) : 0;
        if (r == 0)
            return TransportStatus::TimedOut;
        // A wait broken by a signal is not a failure: the loop tries recv again and recomputes the
        // time left.
        if (r < 0 && errno != EINTR) {
            *code = r;
            return TransportStatus::Failed;
        }
        *waited = true;
    }
}
