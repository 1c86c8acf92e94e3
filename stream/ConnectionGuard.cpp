#include "stream/ConnectionGuard.h"

#include "net/NameLookup.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace stream {

namespace {

    struct Guard {
        std::atomic<bool> active { false };
        sockaddr_storage camera {};
        bool signIn = false;
        std::chrono::steady_clock::time_point deadline {};
        int connections = 0;
        std::string refusal;
    };

    Guard& guard()
    {
        static Guard g;
        return g;
    }

    bool sameHost(const sockaddr* a, const sockaddr_storage& b)
    {
        if (a->sa_family != b.ss_family)
            return false;
        if (a->sa_family == AF_INET)
            return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr
                == reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
        if (a->sa_family == AF_INET6)
            return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                               &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr))
                == 0;
        return false;
    }

    // Whether the guard lets this connection go; sets the refusal.
    bool allowed(int fd, const sockaddr* address)
    {
        Guard& g = guard();
        if (!g.active.load() || !address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
            return true;
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            return true; // RTP over UDP, the name resolver
        if (++g.connections > 1 + kMaxRedirects) {
            g.refusal = "too many redirects (more than " + std::to_string(kMaxRedirects) + ")";
            return false;
        }
        if (g.signIn && !sameHost(address, g.camera)) {
            g.refusal = "the camera redirected to another host; its sign-in is sent to its own host only";
            return false;
        }
        return true;
    }

} // namespace

void beginConnectionGuard(const sockaddr_storage& camera, bool signIn, std::chrono::steady_clock::time_point deadline)
{
    Guard& g = guard();
    g.camera = camera;
    g.signIn = signIn;
    g.deadline = deadline;
    g.connections = 0;
    g.refusal.clear();
    g.active.store(true);
}

void endConnectionGuard()
{
    guard().active.store(false);
    guard().refusal.clear();
}

std::string connectionRefusal() { return guard().refusal; }

} // namespace stream

// The program's own connect() and getaddrinfo(), found before the C
// library's by every library the program loads.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static Connect real = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (!stream::allowed(fd, address)) {
        errno = ECONNREFUSED;
        return -1;
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, address, length);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static Lookup real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!real)
        return EAI_SYSTEM;
    stream::Guard& g = stream::guard();
    if (!node || !g.active.load() || (hints && (hints->ai_flags & AI_NUMERICHOST)))
        return real(node, service, hints, result);
    // A host name (a redirect's): looked up within the grab's deadline,
    // then handed on as the address it has.
    std::vector<HostAddress> addresses;
    if (lookUpHost(node, g.deadline, &addresses) != LookupOutcome::Found || addresses.empty())
        return EAI_NONAME;
    char numeric[INET6_ADDRSTRLEN] = {};
    const HostAddress& first = addresses.front();
    const void* raw = first.family() == AF_INET6
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&first.address)->sin6_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&first.address)->sin_addr);
    ::inet_ntop(first.family(), raw, numeric, sizeof numeric);
    addrinfo numericHints {};
    if (hints)
        numericHints = *hints;
    numericHints.ai_flags |= AI_NUMERICHOST;
    return real(numeric, service, &numericHints, result);
}
