/*
 * Replaces a file by writing a temporary beside it and renaming that over the target, so a reader
 * finds either the old content or the new. A Replacement goes through open, writes to its
 * descriptor and commit; failed() records a write error in between, which makes commit give up the
 * temporary. writeWhole runs this sequence for one block of data. The temporary's name is the
 * target plus a fixed infix and six random characters, and the clean-up at the end recognises
 * leftovers by that pattern.
 */
#include "core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {

namespace {

    constexpr std::size_t kRandomLength = 6;
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kNameAttempts = 100;

    // Gives "." for a bare file name and "/" for a file in the root, where cutting at the slash
    // would leave an empty string.
    std::string directoryOf(const std::string& path)
    {
        std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    // Six characters that differ between threads, processes and calls.
    std::string randomSuffix()
    {
        static std::atomic<unsigned long long> counter { 0 };
        unsigned long long x = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        x ^= static_cast<unsigned long long>(getpid()) << 32;
        // The counter separates calls that read the same clock value.
        x += 0x9e3779b97f4a7c15ull * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
        // splitmix64 finaliser: neighbouring inputs give unrelated names.
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        x ^= x >> 31;
        std::string s(kRandomLength, 'A');
        for (std::size_t i = 0; i < kRandomLength; ++i) {
            // Takes the number apart in base 62; the size less one leaves out the alphabet's
            // terminating NUL.
            s[i] = kAlphabet[x % (sizeof kAlphabet - 1)];
            x /= sizeof kAlphabet - 1;
        }
        return s;
    }

    bool syncDirectory(const std::string& dir)
    {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    // write may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
    // errno holds the reason, which callers read at once.
    bool writeAll(int fd, const void* data, std::size_t len)
    {
        const char* p = static_cast<const char*>(data);
        while (len > 0) {
            ssize_t n = ::write(fd, p, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno, so one is supplied for the caller to
                // report.
                if (n == 0)
                    errno = ENOSPC;
                return false;
            }
            p += n;
            len -= static_cast<std::size_t>(n);
        }
        return true;
    }

} // namespace

Replacement::Replacement(std::string target)
    : m_target(std::move(target))
{
}

Replacement::~Replacement() { discard(); }

// Harmless to call repeatedly, as the descriptor and the name are reset once dealt with. The
// destructor relies on this after a commit, when both are already reset.
void Replacement::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        // Keeps the errno of the failure that led here from being replaced by that of unlink.
        int saved = errno;
        ::unlink(m_temporary.c_str());
        errno = saved;
        m_temporary.clear();
    }
}

// Takes the reason from errno, so it must be called right after the failing write. EIO stands in
// for 0, because commit reads 0 as no error.
void Replacement::failed() { m_error = errno ? errno : EIO; }

bool Replacement::open()
{
    // Drops an unfinished earlier attempt, so the object can be opened again.
    discard();
    m_error = 0;
    if (m_target.empty() || m_target.back() == '/') {
        errno = EINVAL;
        return false;
    }
    struct stat st;
    bool keepMode = ::stat(m_target.c_str(), &st) == 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The temporary lies in the target's own directory, because rename does not work across
        // file systems. O_EXCL makes a name already in use fail with EEXIST, and another suffix is
        // tried.
        std::string name = m_target + kTemporaryInfix + randomSuffix();
        // 0666 as fopen gives, less the umask.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        m_fd = fd;
        m_temporary = std::move(name);
        // The mode given to open is reduced by the umask, so an existing target's permissions are
        // set separately.
        if (keepMode)
            fchmod(m_fd, st.st_mode & 07777);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool Replacement::commit(Durability durability)
{
    if (m_fd < 0 || m_temporary.empty()) {
        errno = EBADF;
        return false;
    }
    // The first error wins: each later step keeps it, and a recorded write error skips both the
    // sync and the rename.
    int error = m_error;
    if (!error && durability == Durability::Synced && fsync(m_fd) != 0)
        error = errno;
    int fd = m_fd;
    // Reset before the close, so that discard below does not close the same descriptor number
    // again.
    m_fd = -1;
    // A full disk may show up only here (NFS and others report at close).
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        error = errno;
    if (error) {
        discard();
        errno = error;
        return false;
    }
    // The temporary's name no longer exists after the rename; clearing it keeps the destructor
    // from unlinking it.
    m_temporary.clear();
    // Makes the rename itself durable, since the new name is held in the directory. The target is
    // already replaced by now, so the result does not change the return value.
    if (durability == Durability::Synced)
        syncDirectory(directoryOf(m_target));
    return true;
}

bool writeWhole(const std::string& target, const void* data, std::size_t len, Durability durability)
{
    struct stat st;
    // A target such as a device or a pipe is written directly, because the rename would put a
    // regular file in its place.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = writeAll(fd, data, len);
        int error = ok ? 0 : errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        errno = error;
        return ok;
    }
    Replacement replacement(target);
    if (!replacement.open())
        return false;
    // No early return is needed: commit sees the recorded error, removes the temporary and returns
    // false with that errno.
    if (!writeAll(replacement.fd(), data, len))
        replacement.failed();
    return replacement.commit(durability);
}

bool isTemporaryName(const std::string& fileName, std::string* target)
{
    const std::size_t infix = sizeof kTemporaryInfix - 1;
    // With "<=" at least one character must remain in front of the infix, so the target is not
    // empty.
    if (fileName.size() <= infix + kRandomLength)
        return false;
    std::size_t at = fileName.size() - kRandomLength - infix;
    if (fileName.compare(at, infix, kTemporaryInfix) != 0)
        return false;
    // strchr also finds the alphabet's terminating NUL, hence the separate test for that
    // character.
    for (std::size_t i = fileName.size() - kRandomLength; i < fileName.size(); ++i)
        if (!std::strchr(kAlphabet, fileName[i]) || fileName[i] == '\0')
            return false;
    if (fileName.find('/') != std::string::npos)
        return false;
    if (target)
        *target = fileName.substr(0, at);
    return true;
}

// A name must fit the temporary pattern and its target must be accepted by owns before the file is
// looked at. A directory that cannot be opened counts as nothing removed, and a file that cannot
// be unlinked is left out of the count.
int removeStaleTemporaries(const std::string& dir, const std::function<bool(const std::string&)>& owns)
{
    struct DirCloser {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
    if (!d)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(d.get())) {
        std::string name = entry->d_name;
        std::string target;
        if (!isTemporaryName(name, &target) || !owns(target))
            continue;
        std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        // Only plain files: a directory or a link of that name is not ours.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace atomicfile
