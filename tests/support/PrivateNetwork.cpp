/*
 * Runs a test body in a forked child with its own network and mount namespaces, and supplies the
 * DNS server that such a body can talk to. The parent writes the two replacement files, forks,
 * collects the failure text through a pipe, and tells by the exit status whether the child got as
 * far as the body. The server has one thread that waits on its socket and on a wake pipe, which
 * the destructor uses to end it. The table is fixed before that thread starts, and only the
 * question counter is shared while it runs.
 */
#include "tests/support/PrivateNetwork.h"

#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool loopbackUp()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first, so the write below adds two bits and keeps the rest.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

// In the child: its own namespaces, the test's files over the machine's.
// 0 when ready; 2 when this machine cannot do it (the test skips).
int enterPrivateNetwork(const std::string& resolvConf, const std::string& hosts)
{
    // A bind mount needs an existing target, so both files are checked before anything is changed.
    struct stat st { };
    if (stat("/etc/resolv.conf", &st) != 0 || stat("/etc/hosts", &st) != 0)
        return 2;
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return 2;
    // Private first, so that the bind mounts below stay in this namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    if (mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return 2;
    if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return 2;
    return loopbackUp() ? 0 : 2;
}

} // namespace

bool runInPrivateNetwork(const std::string& resolvConf, const std::string& hosts,
                         const std::function<std::string()>& body, std::string* failure)
{
    // Cleared up front, because an empty text together with false is what tells the caller to
    // skip.
    failure->clear();
    // Only the parent removes this directory: the child leaves through _exit(), which runs no
    // destructors, so the mounted files stay until it has ended.
    TempDir dir("vistaro-privnet");
    if (!dir.write("resolv.conf", resolvConf) || !dir.write("hosts", hosts))
        return false;
    int report[2];
    if (pipe(report) != 0)
        return false;
    // From here the body works on a copy of the parent's memory. What it changes there is lost;
    // only the text sent through the pipe comes back.
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        int ready = enterPrivateNetwork(dir.file("resolv.conf"), dir.file("hosts"));
        if (ready != 0)
            _exit(ready);
        std::string text = body();
        size_t done = 0;
        // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
        while (done < text.size()) {
            ssize_t n = write(report[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // The body ends with 0 or 1, which keeps 2 free for a namespace that could not be set up.
        _exit(text.empty() ? 0 : 1);
    }
    // The parent must give up its write end first, or the read loop below would never see end of
    // file.
    close(report[1]);
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a text larger than the pipe holds would block the child in
    // write() while the parent sat in waitpid().
    while ((n = read(report[0], buffer, sizeof buffer)) > 0)
        failure->append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        *failure = "child lost";
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2 && failure->empty())
        return false;
    // A signal, or a bad exit without text, must still count as a failure. The number is the raw
    // wait status, so on Linux an exit code of 3 shows as 768.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && failure->empty()))
        *failure = "child ended abnormally, status " + std::to_string(status);
    return true;
}

StubResolver::StubResolver(std::map<std::string, Answer> table)
    : m_table(std::move(table))
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The thread starts only when socket, port and pipe are all there. Otherwise m_fd goes back to
    // -1, which makes listening() false and leaves the destructor no thread to join.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || pipe(m_wake) != 0) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] { serve(); });
}

StubResolver::~StubResolver()
{
    // Wake, join, then close: serve() must be out of poll() before its descriptors go.
    if (m_thread.joinable()) {
        char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int fd : { m_fd, m_wake[0], m_wake[1] })
        if (fd >= 0)
            close(fd);
}

namespace {

// Appends 16 bits in network order, high byte first: 0x8180 becomes 81 80.
void put16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

} // namespace

void StubResolver::serve()
{
    for (;;) {
        pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // There is no timeout, so only a question or the wake byte ends the wait; an interrupted
        // poll() is simply repeated.
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        unsigned char q[512];
        sockaddr_storage from {};
        socklen_t fromLen = sizeof from;
        ssize_t got = recvfrom(m_fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A DNS header has 12 bytes; anything shorter is dropped and not counted.
        if (got < 12)
            continue;
        // Counted before the table is consulted, so questions for silent names are included.
        ++m_questions;
        // The question: labels up to a zero length, then type and class.
        size_t at = 12;
        std::string name;
        while (at < static_cast<size_t>(got) && q[at] != 0) {
            size_t len = q[at++];
            if (at + len > static_cast<size_t>(got))
                break;
            if (!name.empty())
                name.push_back('.');
            for (size_t i = 0; i < len; ++i)
                name.push_back(static_cast<char>(std::tolower(q[at + i])));
            at += len;
        }
        // Here at stands on the closing zero; with two bytes each for type and class, five bytes
        // must remain.
        if (at + 5 > static_cast<size_t>(got))
            continue;
        size_t questionEnd = at + 5;
        unsigned type = (q[at + 1] << 8) | q[at + 2];

        auto entry = m_table.find(name);
        if (entry != m_table.end() && entry->second.silent)
            continue;
        std::vector<std::string> addresses;
        // Type 1 asks for A records and 28 for AAAA. Another type for a known name gets a reply
        // with no addresses, not "no such name".
        if (entry != m_table.end())
            addresses = type == 1 ? entry->second.ipv4 : type == 28 ? entry->second.ipv6
                                                                    : std::vector<std::string> {};
        std::string reply(reinterpret_cast<char*>(q), 2); // the question's id
        put16(reply, entry == m_table.end() ? 0x8183 : 0x8180); // answer; no such name, or found
        // The four counts: one question, the answers, and no authority or additional records.
        put16(reply, 1);
        put16(reply, static_cast<unsigned>(addresses.size()));
        put16(reply, 0);
        put16(reply, 0);
        // Only the question itself is copied back; extra records after it in the request are left
        // out, as the zero count says.
        reply.append(reinterpret_cast<char*>(q) + 12, questionEnd - 12);
        for (const std::string& a : addresses) {
            unsigned char bytes[16];
            int family = type == 1 ? AF_INET : AF_INET6;
            if (inet_pton(family, a.c_str(), bytes) != 1)
                continue;
            // The top two bits mark a pointer and the rest is offset 12, where the question's name
            // begins.
            put16(reply, 0xc00c); // the name of the question
            put16(reply, type);
            put16(reply, 1);
            // The lifetime is 32 bits sent as two halves, 0 and 60: one minute.
            put16(reply, 0);
            put16(reply, 60);
            unsigned size = type == 1 ? 4 : 16;
            put16(reply, size);
            reply.append(reinterpret_cast<char*>(bytes), size);
        }
        sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}
