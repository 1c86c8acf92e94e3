// A scripted HTTP peer on 127.0.0.1 for fault tests: every connection reads
// the request (up to its blank line, or its first line for HTTP/0.9), keeps
// it, and then plays the handler given to start() on the socket.
//
// Handlers run on one thread per connection; stop() (or the destructor)
// wakes them and joins every thread, so a handler that waits or streams
// forever must use the helpers below, which return false once the server
// is stopping or the client has gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FaultServer {
public:
    class Peer {
    public:
        Peer(int fd, const std::atomic<bool>& stopping)
            : m_fd(fd)
            , m_stopping(stopping)
        {
        }
        // Sends all bytes; false when the client has gone or the server stops.
        bool send(const std::string& bytes);
        // Waits ms milliseconds; false when the server stops meanwhile.
        bool pause(int ms);
        // Waits until the client closes or the server stops, sending nothing.
        void holdSilent();
        // Closes the write side (the client sees end of stream).
        void shutdownWrite();

    private:
        int m_fd;
        const std::atomic<bool>& m_stopping;
    };
    using Handler = std::function<void(Peer&, const std::string& request)>;

    FaultServer() = default;
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool start(Handler handler);
    void stop();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    std::vector<std::string> requests() const; // in order of arrival
    // Waits until count requests have been read (or the client closed
    // without one); false after timeoutMs.
    bool waitForRequests(std::size_t count, int timeoutMs) const;

    // Ready-made handlers.
    static Handler reply(std::string raw); // send raw, close
    static Handler silent(); // accept, never answer
    static Handler drip(std::string head, int everyMs); // head, then one byte each everyMs, forever
    static Handler endless(std::string head); // head, then body bytes as fast as possible
    static Handler huge(std::size_t bodyBytes); // 200 response with that many body bytes

private:
    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    mutable std::mutex m_mutex; // guards m_workers and m_requests
    std::vector<std::thread> m_workers;
    std::vector<std::string> m_requests;
};
