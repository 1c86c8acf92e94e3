/*
 * Plays scripted HTTP answers, including slow, silent and endless ones, to clients on loopback. An
 * acceptor thread hands each connection to a worker thread, which reads the request, records it
 * and then runs the handler on a Peer wrapping the socket. m_stopping is shared by all these
 * threads and checked between short waits, which is how stop() can join them even while a handler
 * streams forever. The ready-made handlers are built from the Peer calls and end when one of those
 * returns false.
 */
#include "tests/support/FaultServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Poll in short slices so that stop() is seen promptly.
const int kSliceMs = 20;

// Looks without waiting and without consuming: MSG_PEEK leaves waiting bytes in the socket. A read
// of 0 means the client has closed its sending side, while an error such as EAGAIN counts as still
// there.
bool clientGone(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0;
}

} // namespace

bool FaultServer::Peer::send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        if (m_stopping)
            return false;
        pollfd p { m_fd, POLLOUT, 0 };
        int r = poll(&p, 1, kSliceMs);
        if (r < 0 && errno != EINTR)
            return false;
        // A timeout or an interrupted poll just goes round again, which checks m_stopping at least
        // every 20 ms while the client reads nothing.
        if (r <= 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP))
            return false;
        // The socket itself is blocking, so MSG_DONTWAIT keeps a large write from hanging past
        // stop(). MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that
        // would kill the test program. A short write is normal; done marks where the next one
        // starts.
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FaultServer::Peer::pause(int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping)
            return false;
        // Sleeps whole slices, so the wait can overrun a little: 50 ms becomes three slices of 20.
        // A client that leaves is not noticed here, only by the next send().
        usleep(static_cast<useconds_t>(std::min(ms, kSliceMs)) * 1000);
    }
    return !m_stopping;
}

void FaultServer::Peer::holdSilent()
{
    while (!m_stopping && !clientGone(m_fd))
        usleep(kSliceMs * 1000);
}

void FaultServer::Peer::shutdownWrite()
{
    shutdown(m_fd, SHUT_WR);
}

FaultServer::~FaultServer()
{
    stop();
}

bool FaultServer::start(Handler handler)
{
    m_handler = std::move(handler);
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The port in sa is still 0, so the kernel picks a free one and getsockname reads it back.
    // pipe2 comes last so that a failure anywhere in this chain leaves only the listening socket
    // to close.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(sa.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void FaultServer::stop()
{
    if (m_listen < 0)
        return;
    m_stopping = true;
    if (write(m_wake[1], "x", 1) < 0) {
        // The acceptor still sees m_stopping within one poll slice.
    }
    // The acceptor must end first, since it is what adds workers; after this join the list can no
    // longer grow.
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers are joined outside the lock because serve() takes the same mutex to record its
        // request; joining while holding it would deadlock.
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listen = -1;
}

std::string FaultServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> FaultServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FaultServer::waitForRequests(std::size_t count, int timeoutMs) const
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The count is checked before the deadline, so a timeout of 0 still looks once. The
            // lock ends with this block, leaving workers free to record during the sleep.
            if (m_requests.size() >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        usleep(2000);
    }
}

void FaultServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p[2] = { { m_listen, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (poll(p, 2, kSliceMs * 5) <= 0)
            continue;
        if (p[1].revents)
            break;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The worker now owns fd and closes it at the end of serve().
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void FaultServer::serve(int fd)
{
    // Read the request: up to the blank line, or the first line when it
    // carries no version (HTTP/0.9). Give up after two seconds.
    std::string request;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!m_stopping && std::chrono::steady_clock::now() < until) {
        if (request.find("\r\n\r\n") != std::string::npos)
            break;
        size_t eol = request.find("\r\n");
        // "GET /a" without a version ends the request at its first line, while "GET /a HTTP/1.0"
        // reads on to the blank line.
        if (eol != std::string::npos && request.substr(0, eol).find(" HTTP/") == std::string::npos)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, kSliceMs) <= 0)
            continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the handler runs, so waitForRequests() can return while the answer is
        // still being sent. A client that closes or stays mute adds an empty or partial entry.
        m_requests.push_back(request);
    }
    Peer peer(fd, m_stopping);
    if (m_handler && !m_stopping)
        m_handler(peer, request);
    close(fd);
}

FaultServer::Handler FaultServer::reply(std::string raw)
{
    return [raw = std::move(raw)](Peer& peer, const std::string&) { peer.send(raw); };
}

FaultServer::Handler FaultServer::silent()
{
    return [](Peer& peer, const std::string&) { peer.holdSilent(); };
}

FaultServer::Handler FaultServer::drip(std::string head, int everyMs)
{
    return [head = std::move(head), everyMs](Peer& peer, const std::string&) {
        if (!peer.send(head))
            return;
        while (peer.pause(everyMs) && peer.send("x")) {
        }
    };
}

FaultServer::Handler FaultServer::endless(std::string head)
{
    return [head = std::move(head)](Peer& peer, const std::string&) {
        if (!peer.send(head))
            return;
        std::string chunk(64 * 1024, 'z');
        while (peer.send(chunk)) {
        }
    };
}

FaultServer::Handler FaultServer::huge(std::size_t bodyBytes)
{
    return [bodyBytes](Peer& peer, const std::string&) {
        if (!peer.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n"))
            return;
        std::string chunk(64 * 1024, 'h');
        for (size_t sent = 0; sent < bodyBytes;) {
            // The last chunk is cut so that the body matches Content-Length: 100000 bytes go out
            // as 65536 and then 34464.
            size_t n = std::min(chunk.size(), bodyBytes - sent);
            if (!peer.send(chunk.substr(0, n)))
                return;
            sent += n;
        }
    };
}
