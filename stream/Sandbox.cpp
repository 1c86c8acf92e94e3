#include "stream/Sandbox.h"

#include "stream/Deinterlace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace stream {

namespace {

    // Beyond what is mapped after set-up: the largest picture a grab may
    // decode (64 megapixels, as decoder pictures and a converted copy)
    // and what a grab may use beside it.
    constexpr unsigned long long kAddressSpaceHeadroom = 768ULL * 1024 * 1024;
    // And the deinterlacer's libraries, loaded at the first interlaced
    // picture (about 55 MiB of address space on x86-64).
    constexpr unsigned long long kFilterLibrariesSpace = 128ULL * 1024 * 1024;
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

    // One argument's comparison (the library's macros leave a field out).
    scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
    {
        return scmp_arg_cmp { index, op, a, b };
    }

    bool limit(int resource, rlim_t value, std::string* error, const char* name)
    {
        rlimit r { value, value };
        if (::setrlimit(resource, &r) == 0)
            return true;
        *error = std::string("could not limit ") + name + ": " + std::strerror(errno);
        return false;
    }

    // The files it may read once confined: the name resolver's and TLS's
    // configuration (/etc, the certificate store). Nothing of the viewer's
    // (its settings, sessions and catalogue under its working directory or
    // /var/lib/vistaro) is readable.
    const char* const kReadable[] = { "/etc", "/usr/share/ca-certificates", "/usr/lib/ssl", "/usr/local/share/ca-certificates" };

    // Landlock: the file system as far as this process is concerned. False
    // when the kernel has none (the seccomp filter still applies).
    bool confineFiles(std::string* note)
    {
        long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        if (abi < 1) {
            *note = "the kernel has no Landlock: the media process's reads are not confined to its own files";
            return false;
        }
        std::uint64_t handled = (1ULL << 13) - 1; // ABI 1: execute .. make_sym
        if (abi >= 2)
            handled |= 1ULL << 13; // refer
        if (abi >= 3)
            handled |= 1ULL << 14; // truncate
        landlock_ruleset_attr attr {};
        attr.handled_access_fs = handled;
        int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
        if (ruleset < 0) {
            *note = std::string("no Landlock ruleset: ") + std::strerror(errno);
            return false;
        }
        // And the system's libraries, read (never written) when the
        // deinterlacer's are loaded at the first interlaced picture.
        std::vector<std::string> readable(std::begin(kReadable), std::end(kReadable));
        std::string libraries = filterLibraryFolder();
        if (!libraries.empty())
            readable.push_back(libraries);
        for (const std::string& path : readable) {
            int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0)
                continue;
            landlock_path_beneath_attr rule {};
            rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
            rule.parent_fd = fd;
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
            ::close(fd);
        }
#ifdef VISTARO_SANITIZED
        // The leak check reads the process's threads from /proc.
        if (int proc = ::open("/proc", O_PATH | O_CLOEXEC); proc >= 0) {
            landlock_path_beneath_attr rule {};
            rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
            rule.parent_fd = proc;
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
            ::close(proc);
        }
        // The sanitizers' reports: the folder their log_path names.
        for (const char* variable : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
            const char* options = std::getenv(variable);
            const char* at = options ? std::strstr(options, "log_path=") : nullptr;
            if (!at)
                continue;
            std::string path(at + 9, std::strcspn(at + 9, ":"));
            path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
            int fd = path.empty() ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0)
                continue;
            landlock_path_beneath_attr rule {};
            rule.allowed_access = handled & ~static_cast<std::uint64_t>(LANDLOCK_ACCESS_FS_EXECUTE);
            rule.parent_fd = fd;
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
            ::close(fd);
        }
#endif
        long done = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
        ::close(ruleset);
        if (done != 0) {
            *note = std::string("Landlock not applied: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

} // namespace

bool enterSandbox(std::string* error, std::string* note)
{
#ifndef VISTARO_SANITIZED
    // Sanitizers reserve terabytes of shadow memory: no address-space limit
    // under them.
    unsigned long long mapped = mappedBytes();
    if (mapped == 0) {
        *error = "could not read the process's size";
        return false;
    }
    if (!limit(RLIMIT_AS, mapped + kAddressSpaceHeadroom + kFilterLibrariesSpace, error, "the address space"))
        return false;
#endif
    if (!limit(RLIMIT_NOFILE, kOpenFiles, error, "open files") || !limit(RLIMIT_CORE, 0, error, "core dumps"))
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = std::string("could not drop new privileges: ") + std::strerror(errno);
        return false;
    }
    // Its working directory is the viewer's: nothing relative reaches it.
    if (::chdir("/") != 0) {
        *error = std::string("could not leave the working directory: ") + std::strerror(errno);
        return false;
    }
    confineFiles(note);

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
    for (scmp_datum_t cmd : { F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_ADD_SEALS, F_GET_SEALS, F_DUPFD_CLOEXEC })
        failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, argument(1, SCMP_CMP_EQ, cmd)) != 0;
    for (scmp_datum_t request : { static_cast<scmp_datum_t>(FIONREAD), static_cast<scmp_datum_t>(FIONBIO) })
        failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, argument(1, SCMP_CMP_EQ, request)) != 0;
    // Sockets of the internet families only; others (the name resolver
    // tries AF_UNIX and AF_NETLINK) are refused, not fatal.
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(socket), 1, argument(0, SCMP_CMP_EQ, AF_INET)) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(socket), 1, argument(0, SCMP_CMP_EQ, AF_INET6)) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                 argument(0, SCMP_CMP_EQ, AF_UNIX))
        != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                 argument(0, SCMP_CMP_EQ, AF_NETLINK))
        != 0;
    // Tasks: threads only (a new process would escape nothing, but needs
    // no allowing either); a signal only to itself (abort).
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                 argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD))
        != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0;
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                 argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())))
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
    allow(SCMP_SYS(pipe2)); // AddressSanitizer's check of a memory range
    allow(SCMP_SYS(pipe));
#else
    // Opening for reading only.
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                 argument(2, SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY))
        != 0;
#ifdef __NR_open
    failures += seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                                 argument(1, SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY))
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
