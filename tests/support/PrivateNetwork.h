// Name lookups for tests, kept off the machine's own resolver: a child
// process with network and mount namespaces of its own (loopback only, and
// up), where /etc/resolv.conf and /etc/hosts are the test's, and a stub DNS
// server on 127.0.0.1:53 inside it that answers from a table.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Runs body in the child. resolvConf and hosts replace the two files there.
// The body's result is a failure text, empty on success. Returns false (and
// leaves *failure empty) when no such namespace can be made here: not root,
// or no /etc/resolv.conf to mount over; the test should then skip.
bool runInPrivateNetwork(const std::string& resolvConf, const std::string& hosts,
                         const std::function<std::string()>& body, std::string* failure);

// A DNS server on 127.0.0.1 port 53 over UDP; only useful inside
// runInPrivateNetwork. Names not in the table get "no such name".
class StubResolver {
public:
    struct Answer {
        std::vector<std::string> ipv4; // dotted addresses for A questions
        std::vector<std::string> ipv6; // for AAAA questions
        bool silent = false; // never answer this name at all
    };
    explicit StubResolver(std::map<std::string, Answer> table);
    ~StubResolver();
    StubResolver(const StubResolver&) = delete;
    StubResolver& operator=(const StubResolver&) = delete;
    bool listening() const { return m_fd >= 0; }
    int questions() const { return m_questions; } // questions received so far

private:
    void serve();
    std::map<std::string, Answer> m_table;
    int m_fd = -1;
    int m_wake[2] = { -1, -1 };
    std::atomic<int> m_questions { 0 };
    std::thread m_thread;
};
