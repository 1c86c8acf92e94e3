// Reading and writing the camera list file: a version line "1.000000", then
// four lines per camera (name, image URL, page URL, longitude as "%f"), to the
// end of the file or to an empty line ended by LF alone.
#include "catalogue/CameraList.h"

#include <cerrno>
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
    size_t bytesRead; // the whole line as read, line feed included
};

// Reads one line. False at the end of the file.
bool readLine(FILE* f, Line& line)
{
    size_t kept = 0;
    size_t total = 0;
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        total++;
        if (c == '\n')
            break;
        if (kept < kMaxLineChars)
            line.text[kept++] = static_cast<char>(c);
    }
    line.text[kept] = '\0';
    line.bytesRead = total;
    return total > 0;
}

// The "%f" conversion; text that is not a number reads as 0.
float parseNumber(const char* text)
{
    char* end = nullptr;
    float value = std::strtof(text, &end);
    return end == text ? 0.0f : value;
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

} // namespace

int CameraList::read(const char* path)
{
    if (!path)
        return 1;
    File f(std::fopen(path, "r"));
    if (!f)
        return 1;

    std::unique_ptr<Line> line(new (std::nothrow) Line);
    if (!line)
        return 1;
    if (!readLine(f.get(), *line))
        return 1;
    if (parseNumber(line->text) != 1.0f)
        return 1;

    std::unique_ptr<Line[]> fields(new (std::nothrow) Line[3]);
    if (!fields)
        return 1;
    for (;;) {
        // An empty line ended by LF alone (under 2 bytes as read) ends the list.
        if (!readLine(f.get(), *line) || line->bytesRead < 2)
            break;
        // A record cut short at the end of the file is dropped.
        if (!readLine(f.get(), fields[0]) || !readLine(f.get(), fields[1]) || !readLine(f.get(), fields[2]))
            break;
        stripTrailingCRLF(line->text);
        stripTrailingCRLF(fields[0].text);
        stripTrailingCRLF(fields[1].text);
        Camera_Error_Code err = CAM_SUCCESS;
        Camera* camera = new (std::nothrow) Camera(line->text, fields[0].text, fields[1].text,
                                                   parseNumber(fields[2].text), &err);
        if (!camera)
            continue;
        if (err != CAM_SUCCESS) {
            delete camera;
            continue;
        }
        addCamera(camera);
    }
    return 0;
}

int CameraList::write(const char* path) const
{
    if (!path || !*path)
        return 1;
    const std::string target = resolveTarget(path);
    const std::string dir = directoryOf(target);
    std::string tmpName = target + ".tmp.XXXXXX";
    int fd = mkstemp(tmpName.data());
    if (fd < 0)
        return 1;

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
    fchmod(fd, mode);

    // Declared before the stream so that it outlives it.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[1 << 16]);
    FILE* raw = fdopen(fd, "w");
    if (!raw) {
        close(fd);
        unlink(tmpName.c_str());
        return 1;
    }
    File f(raw);
    if (buffer)
        setvbuf(f.get(), buffer.get(), _IOFBF, 1 << 16);

    bool ok = std::fprintf(f.get(), "%f\n", 1.0) > 0;
    for (unsigned int i = 0; ok && i < m_count; i++) {
        const Camera* c = m_items[i];
        const char* name = c->getName() ? c->getName() : "";
        // An empty name line ended by LF alone would end the list and lose
        // every camera after it; ended by CR LF it reads back as an empty name.
        ok = (*name ? std::fputs(name, f.get()) >= 0 : putc_unlocked('\r', f.get()) != EOF) &&
             putc_unlocked('\n', f.get()) != EOF &&
             std::fputs(c->getURL() ? c->getURL() : "", f.get()) >= 0 && putc_unlocked('\n', f.get()) != EOF &&
             std::fputs(c->getPageURL() ? c->getPageURL() : "", f.get()) >= 0 &&
             putc_unlocked('\n', f.get()) != EOF &&
             std::fprintf(f.get(), "%f\n", static_cast<double>(c->getLongitude())) > 0;
    }
    // Only a complete, durable file replaces the old one.
    ok = ok && std::fflush(f.get()) == 0 && fsync(fileno(f.get())) == 0;
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok || std::rename(tmpName.c_str(), target.c_str()) != 0) {
        unlink(tmpName.c_str());
        return 1;
    }
    syncDirectory(dir);
    return 0;
}
