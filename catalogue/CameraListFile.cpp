// Reading and writing the camera list file: a version line "1.000000", then
// four lines per camera (name, image URL, page URL, longitude as "%f"), to the
// end of the file or to an empty line ended by LF alone.
#include "catalogue/CameraList.h"
#include "catalogue/FixedText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Longest line content kept; longer lines are cut, and the rest of the line
// is skipped so that the records after it stay in step.
constexpr size_t kMaxLineChars = 1022;

struct Line {
    char text[kMaxLineChars + 1];
    size_t bytesRead; // the whole line as read, line end included
    bool cut; // not all of the line is in text: too long, or mixed line ends
};

// Lines of a file, read in large blocks (a catalogue runs to hundreds of
// megabytes; a byte at a time is too slow). Lines end with LF (CR LF
// included); a file whose first line ends with a CR alone, as some editors
// save, has CR-ended lines throughout.
class LineReader {
public:
    explicit LineReader(FILE* f)
        : m_file(f)
    {
    }
    bool ok() const { return m_block != nullptr; }
    // Whether reading stopped at an error rather than at the end.
    bool failed() const { return m_failed; }

    // Reads one line. False at the end of the file.
    bool next(Line& line)
    {
        size_t kept = 0;
        size_t total = 0;
        line.cut = false;
        for (;;) {
            if (m_pos == m_end && !refill())
                break;
            const char* start = m_block.get() + m_pos;
            size_t avail = m_end - m_pos;
            const char* lf = static_cast<const char*>(std::memchr(start, m_lineEnd, avail));
            size_t take = lf ? static_cast<size_t>(lf - start) : avail;
            size_t room = kMaxLineChars - kept;
            if (take > room)
                line.cut = true;
            std::memcpy(line.text + kept, start, take < room ? take : room);
            kept += take < room ? take : room;
            total += take;
            m_pos += take;
            if (lf) {
                m_pos++;
                total++;
                break;
            }
        }
        line.text[kept] = '\0';
        line.bytesRead = total;
        // A line feed inside a CR-ended line: the file mixes line ends, and
        // its lines cannot be told apart for sure.
        if (m_lineEnd == '\r' && std::memchr(line.text, '\n', kept))
            line.cut = true;
        return total > 0;
    }

private:
    static constexpr size_t kBlock = 1 << 16;

    bool refill()
    {
        m_pos = 0;
        m_end = std::fread(m_block.get(), 1, kBlock, m_file);
        if (m_end == 0 && std::ferror(m_file))
            m_failed = true;
        if (m_end > 0 && !m_lineEndKnown) {
            m_lineEndKnown = true;
            const char* cr = static_cast<const char*>(std::memchr(m_block.get(), '\r', m_end));
            const char* lf = static_cast<const char*>(std::memchr(m_block.get(), '\n', m_end));
            if (cr && (!lf || cr < lf) && cr + 1 < m_block.get() + m_end && cr[1] != '\n')
                m_lineEnd = '\r';
        }
        return m_end > 0;
    }

    FILE* m_file;
    std::unique_ptr<char[]> m_block { new (std::nothrow) char[kBlock] };
    size_t m_pos = 0;
    size_t m_end = 0;
    char m_lineEnd = '\n';
    bool m_lineEndKnown = false;
    bool m_failed = false;
};

// Whether the rest of the file holds anything but blank lines.
bool moreTextFollows(LineReader& lines, Line& line)
{
    while (lines.next(line))
        for (const char* p = line.text; *p; ++p)
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                return true;
    return false;
}

// The "%f" conversion; text that is not a number reads as 0, and so does
// "nan": a NaN longitude compares equal to every other, which no sort order
// can honour cheaply.
float parseNumber(const char* text)
{
    char* end = nullptr;
    float value = std::strtof(text, &end);
    return end == text || std::isnan(value) ? 0.0f : value;
}

// The directory part of path, for the temporary file beside it.
std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes to a symbolic link go to the file it names, as opening it would.
std::string resolveTarget(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved))
            return resolved;
    }
    return path;
}

void syncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Buffered writes to a file descriptor it owns; remembers the first failure.
class Output {
public:
    explicit Output(int fd)
        : m_fd(fd)
    {
    }
    ~Output() { close(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open() const { return m_fd >= 0 && m_buffer; }
    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }

    void put(char c)
    {
        if (m_used == kSize)
            flush();
        m_buffer[m_used++] = c;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(const char* bytes, size_t n)
    {
        while (n > 0) {
            if (m_used == kSize && !flush())
                return;
            size_t take = n < kSize - m_used ? n : kSize - m_used;
            std::memcpy(m_buffer.get() + m_used, bytes, take);
            m_used += take;
            bytes += take;
            n -= take;
        }
    }
    bool flush()
    {
        size_t done = 0;
        while (m_ok && done < m_used) {
            ssize_t w = ::write(m_fd, m_buffer.get() + done, m_used - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                m_ok = false;
            else
                done += static_cast<size_t>(w);
        }
        m_used = 0;
        return m_ok;
    }
    bool close()
    {
        if (m_fd < 0)
            return m_ok;
        if (::close(m_fd) != 0)
            m_ok = false;
        m_fd = -1;
        return m_ok;
    }

private:
    static constexpr size_t kSize = 1 << 20;
    int m_fd;
    std::unique_ptr<char[]> m_buffer { new (std::nothrow) char[kSize] };
    size_t m_used = 0;
    bool m_ok = true;
};

} // namespace

const char* CameraList::describe(ReadOutcome outcome)
{
    switch (outcome) {
    case ReadOutcome::Whole:
        return "read whole";
    case ReadOutcome::Missing:
        return "no such file";
    case ReadOutcome::Unreadable:
        return "cannot be read";
    case ReadOutcome::NotACameraList:
        return "not a camera list (empty, or a version line other than 1)";
    case ReadOutcome::Partial:
        return "read only in part";
    }
    return "unknown";
}

int CameraList::read(const char* path)
{
    m_lastRead = ReadReport {};
    m_lastRead.outcome = ReadOutcome::Whole;
    auto fail = [this](ReadOutcome outcome, int error) {
        m_lastRead.outcome = outcome;
        m_lastRead.error = error;
        return 1;
    };
    if (!path)
        return fail(ReadOutcome::Unreadable, EINVAL);
    File f(std::fopen(path, "r"));
    if (!f) {
        int error = errno;
        struct stat st;
        // Nothing at all by that name; a link to nowhere is not "nothing".
        if (error == ENOENT && lstat(path, &st) != 0)
            return fail(ReadOutcome::Missing, error);
        return fail(ReadOutcome::Unreadable, error);
    }

    std::unique_ptr<Line> line(new (std::nothrow) Line);
    LineReader lines(f.get());
    if (!line || !lines.ok())
        return fail(ReadOutcome::Unreadable, ENOMEM);
    if (!lines.next(*line))
        return fail(lines.failed() ? ReadOutcome::Unreadable : ReadOutcome::NotACameraList, lines.failed() ? EIO : 0);
    // A byte-order mark, as editors put before UTF-8 text, is no part of it.
    const char* version = line->text;
    if (std::strncmp(version, "\xEF\xBB\xBF", 3) == 0)
        version += 3;
    if (parseNumber(version) != 1.0f)
        return fail(ReadOutcome::NotACameraList, 0);

    std::unique_ptr<Line[]> fields(new (std::nothrow) Line[3]);
    if (!fields)
        return fail(ReadOutcome::Unreadable, ENOMEM);
    unsigned long lineNumber = 1;
    auto partial = [this, &lineNumber](unsigned long at) {
        if (m_lastRead.outcome == ReadOutcome::Whole) {
            m_lastRead.outcome = ReadOutcome::Partial;
            m_lastRead.line = at ? at : lineNumber;
        }
    };
    for (;;) {
        if (!lines.next(*line))
            break;
        ++lineNumber;
        // An empty line ended by LF alone (under 2 bytes as read) ends the
        // list. Text after it is not read, and the list is then no whole
        // copy of the file.
        if (line->bytesRead < 2) {
            unsigned long emptyLine = lineNumber;
            if (moreTextFollows(lines, fields[0]))
                partial(emptyLine);
            break;
        }
        // A record cut short at the end of the file is dropped.
        if (!lines.next(fields[0]) || !lines.next(fields[1]) || !lines.next(fields[2])) {
            partial(lineNumber);
            break;
        }
        unsigned long recordLine = lineNumber;
        lineNumber += 3;
        if (line->cut || fields[0].cut || fields[1].cut || fields[2].cut)
            partial(recordLine);
        stripTrailingCRLF(line->text);
        stripTrailingCRLF(fields[0].text);
        stripTrailingCRLF(fields[1].text);
        Camera_Error_Code err = CAM_SUCCESS;
        Camera* camera = new (std::nothrow) Camera(line->text, fields[0].text, fields[1].text,
                                                   parseNumber(fields[2].text), &err);
        if (!camera) {
            partial(recordLine);
            continue;
        }
        if (err != CAM_SUCCESS) {
            delete camera;
            partial(recordLine);
            continue;
        }
        if (!addCamera(camera))
            partial(recordLine);
    }
    if (lines.failed()) {
        partial(lineNumber);
        m_lastRead.error = EIO;
    }
    return 0;
}

int CameraList::write(const char* path) const
{
    if (!path || !*path)
        return 1;
    const std::string target = resolveTarget(path);
    // A rename would replace a file that this process may not write (one
    // the user made read-only), where create-or-truncate would fail.
    if (faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0
        && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return 1;
    const std::string dir = directoryOf(target);
    std::string tmpName = target + ".tmp.XXXXXX";
    Output out(mkstemp(tmpName.data()));
    if (!out.open()) {
        if (out.fd() >= 0)
            unlink(tmpName.c_str());
        return 1;
    }

    // Keep the mode of the file being replaced; a new one gets what fopen would give.
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(out.fd(), mode);

    char number[kFixedTextSize];
    std::snprintf(number, sizeof number, "%f\n", 1.0);
    out.put(number);
    // Cameras of a sorted list lie all over memory: fetch a few ahead.
    constexpr unsigned int kAhead = 8;
    for (unsigned int i = 0; i < m_count && out.ok(); i++) {
        if (i + 2 * kAhead < m_count)
            __builtin_prefetch(m_items[i + 2 * kAhead]);
        if (i + kAhead < m_count) {
            const Camera* next = m_items[i + kAhead];
            __builtin_prefetch(next->getName());
            __builtin_prefetch(next->getURL());
            __builtin_prefetch(next->getPageURL());
        }
        const Camera* c = m_items[i];
        const char* name = c->getName() ? c->getName() : "";
        // An empty name line ended by LF alone would end the list and lose
        // every camera after it; ended by CR LF it reads back as an empty name.
        out.put(*name ? name : "\r");
        out.put('\n');
        out.put(c->getURL() ? c->getURL() : "");
        out.put('\n');
        out.put(c->getPageURL() ? c->getPageURL() : "");
        out.put('\n');
        out.put(number, formatFixed6(c->getLongitude(), number));
        out.put('\n');
    }
    // Only a complete, durable file replaces the old one.
    bool ok = out.flush() && fsync(out.fd()) == 0;
    ok = out.close() && ok;
    if (!ok || std::rename(tmpName.c_str(), target.c_str()) != 0) {
        unlink(tmpName.c_str());
        return 1;
    }
    syncDirectory(dir);
    return 0;
}
