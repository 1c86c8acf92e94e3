// The web server's connections by address: at most kPerAddress at once from
// one address (an IPv6 /64 counts as one), the next refused at accept time;
// and a request's header due whole within kHeaderSeconds of its connection
// (or of the previous request's end on a kept-alive connection), a total
// deadline that a client trickling one header line at a time cannot stretch.
//
// Threads: one lock, any thread. The close function of closeOverdue runs
// under that lock, so a connection's socket is never touched after closed()
// has returned for it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class ConnectionLimiter {
public:
    static constexpr int kPerAddress = 8;
    static constexpr std::int64_t kHeaderSeconds = 10;

    // True when one more connection from this address group may open. A
    // group holding all its slots gets one back from a connection kept
    // alive idle after a request (a browser's spare: closing it costs the
    // browser nothing, it retries there); close(fd) shuts that one, under
    // the lock. A connection that never finished a request (a header that
    // never ends) is never taken: such a group is refused.
    bool admit(const std::string& group, const std::function<void(int fd)>& close);
    // A connection (any unique key) opened on socket fd; times in ms.
    void opened(const void* connection, const std::string& group, int fd, std::int64_t nowMs);
    // Its request's header arrived whole: no deadline until the request ends.
    void headerArrived(const void* connection);
    // Its request ended; the next header on the connection is due from now.
    void requestEnded(const void* connection, std::int64_t nowMs);
    void closed(const void* connection);
    // Calls close(fd) for every connection whose header is overdue, once.
    void closeOverdue(std::int64_t nowMs, const std::function<void(int fd)>& close);

    int connectionsOf(const std::string& group) const;
    std::size_t connectionCount() const;

private:
    struct Entry {
        std::string group;
        int fd = -1;
        std::int64_t headerDue = 0; // 0: no header awaited
        bool served = false; // a request of it ended: idle now, when a header is awaited
        bool given = false; // shut to make room for another
    };
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, Entry> m_connections;
    std::unordered_map<std::string, int> m_perGroup;
};
