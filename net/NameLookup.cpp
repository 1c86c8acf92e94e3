/*
 * Turns a host string into socket addresses without blocking past the deadline. lookUpHost tries
 * literal text first, refuses what is left if it ends in a digit, and hands other names to c-ares
 * on a channel that belongs to this call alone. waitForAnswer then drives that channel with poll
 * on the calling thread, and onAnswer, run from inside c-ares, passes the result back through a
 * Pending on lookUpHost's stack. That Pending must therefore stay alive until the callback has
 * run.
 */
#include "net/NameLookup.h"

#include <ares.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>

namespace {

// Writes to out only after a successful parse, so a false return leaves it untouched. The port is
// never set and keeps the zero of a fresh HostAddress.
bool literalAddress(const char* host, HostAddress* out)
{
    in_addr v4 {};
    if (inet_pton(AF_INET, host, &v4) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&out->address);
        sa->sin_family = AF_INET;
        sa->sin_addr = v4;
        out->length = sizeof *sa;
        return true;
    }
    // inet_pton knows no brackets, so "[::1]" is cut to "::1" before the IPv6 attempt.
    std::string text(host);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out->address);
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = v6;
        out->length = sizeof *sa;
        return true;
    }
    return false;
}

// What the lookup's callback leaves for the waiting loop.
struct Pending {
    bool done = false;
    int status = ARES_ENOTFOUND;
    // Borrowed from lookUpHost's caller, and must be set before the query starts.
    std::vector<HostAddress>* addresses = nullptr;
};

// Can run inside ares_getaddrinfo, ares_process_fd, ares_cancel or ares_destroy, always on the
// thread making that call, so Pending needs no lock.
void onAnswer(void* arg, int status, int, ares_addrinfo* result)
{
    auto* pending = static_cast<Pending*>(arg);
    pending->done = true;
    pending->status = status;
    if (status == ARES_SUCCESS && result) {
        for (ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
            if (!node->ai_addr || (node->ai_family != AF_INET && node->ai_family != AF_INET6))
                continue;
            // The length is checked before the memcpy below, which would otherwise write past the
            // sockaddr_storage.
            if (node->ai_addrlen <= 0 || static_cast<size_t>(node->ai_addrlen) > sizeof(sockaddr_storage))
                continue;
            HostAddress a;
            std::memcpy(&a.address, node->ai_addr, static_cast<size_t>(node->ai_addrlen));
            a.length = static_cast<socklen_t>(node->ai_addrlen);
            pending->addresses->push_back(a);
        }
    }
    // c-ares gives the result to the callback, which has to free it whatever the status.
    if (result)
        ares_freeaddrinfo(result);
}

// The viewer starts other programs (the external displayer): the lookup's
// sockets must not leak into them.
int closeOnExec(ares_socket_t fd, int, void*)
{
    // The flags are read first so that setting FD_CLOEXEC keeps the others.
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    // A nonzero return would make c-ares give up the socket; a failed fcntl is not worth losing
    // the lookup.
    return 0;
}

// A channel for one lookup, destroyed on every path.
class Channel {
public:
    Channel()
    {
        // Library initialisation is process-wide, so one flag serves every thread and every
        // channel.
        static std::once_flag initialised;
        std::call_once(initialised, [] { ares_library_init(ARES_LIB_INIT_ALL); });
        // A null channel is the only sign of failure; lookUpHost tests get() before using it.
        if (ares_init(&m_channel) != ARES_SUCCESS)
            m_channel = nullptr;
        else
            ares_set_socket_callback(m_channel, closeOnExec, nullptr);
    }
    ~Channel()
    {
        if (m_channel)
            ares_destroy(m_channel); // a pending lookup's callback runs here
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ares_channel get() const { return m_channel; }

private:
    ares_channel m_channel = nullptr;
};

// Runs the channel's sockets and timers until the lookup is answered or the
// deadline passes; false on the deadline.
bool waitForAnswer(ares_channel channel, const Pending& pending, Deadline deadline)
{
    // An answer may already have come during ares_getaddrinfo, in which case nothing is polled.
    while (!pending.done) {
        int left = millisecondsLeft(deadline);
        if (left == 0)
            return false;
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        // Asked anew each round, because c-ares opens and closes sockets as it moves between
        // servers.
        int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i))
                events |= POLLOUT;
            if (events)
                fds[count++] = pollfd { sockets[i], events, 0 };
        }
        // The time left caps the wait: 2500 ms becomes 2 s and 500000 us. ares_timeout returns
        // this or its own next timer, whichever is sooner.
        timeval most { left / 1000, (left % 1000) * 1000 };
        timeval wait {};
        timeval* next = ares_timeout(channel, &most, &wait);
        // Microseconds round up, so 1 s and 200 us wait 1001 ms. Rounding down would turn the last
        // fraction of a millisecond into a busy loop of zero waits.
        int waitMs = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
        int ready = poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            // Reached on a timeout or an interrupted poll; c-ares resends or gives up on servers
            // here, and the deadline is checked again at the top.
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // timers only
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            // Errors and hang-ups count as readable, so that c-ares reads the failure and can
            // react to it.
            bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
            bool writable = fds[i].revents & POLLOUT;
            ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
        }
    }
    return true;
}

} // namespace

LookupOutcome lookUpHost(const char* host, Deadline deadline, std::vector<HostAddress>* addresses)
{
    addresses->clear();
    size_t len = host ? std::strlen(host) : 0;
    if (len == 0)
        return LookupOutcome::NotFound;
    HostAddress literal;
    if (literalAddress(host, &literal)) {
        addresses->push_back(literal);
        return LookupOutcome::Found;
    }
    if (std::isdigit(static_cast<unsigned char>(host[len - 1])))
        return LookupOutcome::NotFound;

    Channel channel;
    if (!channel.get())
        return LookupOutcome::NotFound;
    Pending pending;
    pending.addresses = addresses;
    ares_addrinfo_hints hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With no service name given, the ports stay 0.
    ares_getaddrinfo(channel.get(), host, nullptr, &hints, onAnswer, &pending);
    if (!waitForAnswer(channel.get(), pending, deadline)) {
        // Cancelling runs onAnswer now, while pending still exists; pending is destroyed before
        // channel, so leaving this to the destructor would write to a dead object. The list is
        // cleared afterwards for the same reason: the callback comes first.
        ares_cancel(channel.get());
        addresses->clear();
        return LookupOutcome::TimedOut;
    }
    // Success with no usable IPv4 or IPv6 entry also counts as not found.
    if (pending.status != ARES_SUCCESS || addresses->empty()) {
        addresses->clear();
        return LookupOutcome::NotFound;
    }
    return LookupOutcome::Found;
}
