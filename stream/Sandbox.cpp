#include "stream/Sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stream {

namespace {

    // Beyond what is mapped after set-up: the largest picture a grab may
    // decode (64 megapixels, as decoder pictures and a converted copy)
    // and what a grab may use beside it.
    constexpr unsigned long long kAddressSpaceHeadroom = 768ULL * 1024 * 1024;
    constexpr rlim_t kOpenFiles = 64;

    unsigned long long mappedBytes()
    {
        FILE* f = std::fopen("/proc/self/statm", "re");
        if (!f)
            return 0;
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
        return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    }

    bool limit(int resource, rlim_t value, std::string* error, const char* name)
    {
        rlimit r { value, value };
        if (::setrlimit(resource, &r) == 0)
            return true;
        *error = std::string("could not limit ") + name + ": " + std::strerror(errno);
        return false;
    }

} // namespace

bool enterSandbox(std::string* error)
{
#ifndef VISTARO_SANITIZED
    // Sanitizers reserve terabytes of shadow memory: no address-space limit
    // under them.
    unsigned long long mapped = mappedBytes();
    if (mapped == 0) {
        *error = "could not read the process's size";
        return false;
    }
    if (!limit(RLIMIT_AS, mapped + kAddressSpaceHeadroom, error, "the address space"))
        return false;
#endif
    if (!limit(RLIMIT_NOFILE, kOpenFiles, error, "open files") || !limit(RLIMIT_CORE, 0, error, "core dumps"))
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = std::string("could not drop new privileges: ") + std::strerror(errno);
        return false;
    }

    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) {
        *error = "could not make the system-call filter";
        return false;
    }
    int failures = 0;
    auto allow = [&](int call) {
        if (call < 0)
            return; // not on this architecture
        failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0;
    };
    static const int kAllowed[] = {
        // descriptors it holds
        SCMP_SYS(read),
        SCMP_SYS(readv),
        SCMP_SYS(pread64),
        SCMP_SYS(write),
        SCMP_SYS(writev),
        SCMP_SYS(pwrite64),
        SCMP_SYS(lseek),
        SCMP_SYS(close),
        SCMP_SYS(fstat),
        SCMP_SYS(newfstatat),
        SCMP_SYS(statx),
        SCMP_SYS(dup),
        SCMP_SYS(dup3),
        // network
        SCMP_SYS(connect),
        SCMP_SYS(bind),
        SCMP_SYS(getsockname),
        SCMP_SYS(getpeername),
        SCMP_SYS(setsockopt),
        SCMP_SYS(getsockopt),
        SCMP_SYS(sendto),
        SCMP_SYS(recvfrom),
        SCMP_SYS(sendmsg),
        SCMP_SYS(recvmsg),
        SCMP_SYS(sendmmsg),
        SCMP_SYS(recvmmsg),
        SCMP_SYS(shutdown),
        SCMP_SYS(ppoll),
        SCMP_SYS(poll),
        SCMP_SYS(select),
        SCMP_SYS(pselect6),
        SCMP_SYS(epoll_create1),
        SCMP_SYS(epoll_ctl),
        SCMP_SYS(epoll_wait),
        SCMP_SYS(epoll_pwait),
        // files: read-only opens are checked below
        SCMP_SYS(memfd_create),
        SCMP_SYS(ftruncate),
        SCMP_SYS(faccessat),
        SCMP_SYS(faccessat2),
        SCMP_SYS(access),
        SCMP_SYS(readlink),
        SCMP_SYS(readlinkat),
        SCMP_SYS(getdents64),
        // memory
        SCMP_SYS(mmap),
        SCMP_SYS(munmap),
        SCMP_SYS(mremap),
        SCMP_SYS(mprotect),
        SCMP_SYS(madvise),
        SCMP_SYS(brk),
        // time
        SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_getres),
        SCMP_SYS(clock_nanosleep),
        SCMP_SYS(nanosleep),
        SCMP_SYS(gettimeofday),
        SCMP_SYS(time),
        // what glibc and its threads need
        SCMP_SYS(futex),
        SCMP_SYS(set_robust_list),
        SCMP_SYS(rseq),
        SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity),
        SCMP_SYS(getrandom),
        SCMP_SYS(gettid),
        SCMP_SYS(getpid),
        SCMP_SYS(getppid),
        SCMP_SYS(getuid),
        SCMP_SYS(geteuid),
        SCMP_SYS(getgid),
        SCMP_SYS(getegid),
        SCMP_SYS(getrusage),
        SCMP_SYS(sysinfo),
        SCMP_SYS(uname),
        SCMP_SYS(prlimit64),
        SCMP_SYS(getrlimit),
        SCMP_SYS(rt_sigaction),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(sigaltstack),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
        SCMP_SYS(restart_syscall),
    };
    for (int call : kAllowed)
        allow(call);
    // fcntl: flags and seals, never locks or owners.
    for (int cmd : { F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_ADD_SEALS, F_GET_SEALS, F_DUPFD_CLOEXEC })
        failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, cmd)) != 0;
    for (unsigned long request : { static_cast<unsigned long>(FIONREAD), static_cast<unsigned long>(FIONBIO) })
        failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, request)) != 0;
    // Sockets of the internet families only; others (the name resolver
    // tries AF_UNIX and AF_NETLINK) are refused, not fatal.
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, AF_INET)) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, AF_INET6)) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                 SCMP_A0(SCMP_CMP_EQ, AF_UNIX))
        != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                 SCMP_A0(SCMP_CMP_EQ, AF_NETLINK))
        != 0;
    // Tasks: threads only (a new process would escape nothing, but needs
    // no allowing either); a signal only to itself (abort).
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                 SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD))
        != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                 SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())))
        != 0;
#ifdef VISTARO_SANITIZED
    // The sanitizers' reports go to files, and the leak check stops the
    // process's threads through ptrace from a task of its own.
    allow(SCMP_SYS(openat));
    allow(SCMP_SYS(open));
    allow(SCMP_SYS(ptrace));
    allow(SCMP_SYS(wait4));
    allow(SCMP_SYS(prctl));
    allow(SCMP_SYS(clone));
    allow(SCMP_SYS(sched_getparam));
    allow(SCMP_SYS(getdents64));
    allow(SCMP_SYS(unlink));
#else
    // Opening for reading only.
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                 SCMP_A2(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY))
        != 0;
#ifdef __NR_open
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                                 SCMP_A1(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY))
        != 0;
#endif
#endif
    if (failures > 0) {
        seccomp_release(filter);
        *error = "could not build the system-call filter";
        return false;
    }
    int err = seccomp_load(filter);
    seccomp_release(filter);
    if (err != 0) {
        *error = std::string("could not load the system-call filter: ") + std::strerror(-err);
        return false;
    }
    return true;
}

} // namespace stream
