// Files replaced whole. A new version is written under a temporary name in
// the target's own directory ("<target>.tmp.XXXXXX") and renamed over the
// target only once it is complete, so a reader, a second writer or a
// restart after a power cut finds the old file or the new one, never a
// part of either. Safe to use from several threads at once, also for one
// target: each writer has its own temporary file and the last rename wins.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace atomicfile {

// Between the target's name and the six random characters.
inline constexpr const char kTemporaryInfix[] = ".tmp.";

enum class Durability {
    Cached, // the rename is atomic; the data may still sit in the page cache
    Synced, // file and directory are flushed to the disk before returning
};

// One replacement of one target; not copyable. A replacement that was
// never committed removes its temporary file when it goes.
class Replacement {
public:
    explicit Replacement(std::string target);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Creates the temporary file, with the mode of the file it will replace
    // (a new one gets what fopen would give). False, with errno set, when
    // it cannot be created.
    bool open();
    // The temporary file's descriptor, -1 before open() and after commit().
    int fd() const { return m_fd; }
    const std::string& temporaryName() const { return m_temporary; }
    // Closes the temporary file and renames it over the target. Any failure
    // (an earlier write the caller reports with failed(), the close, the
    // flush, the rename) removes the temporary file, leaves the target as
    // it was and returns false with errno set.
    bool commit(Durability durability);
    // Marks the replacement as failed with the current errno (a write the
    // caller made fell short): commit() will only clean up.
    void failed();

private:
    void discard();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0; // errno of a failure the caller reported
};

// Writes len bytes as the new content of target. A target that exists and
// is no regular file (a device such as /dev/null, a FIFO) is written in
// place: it cannot be replaced by a rename. False, with errno set, when the
// content could not be stored whole; the target is then untouched.
bool writeWhole(const std::string& target, const void* data, std::size_t len, Durability durability);

// Whether fileName (no directory part) is one of our temporary names; if so
// *target (when given) is the file name it was meant to replace.
bool isTemporaryName(const std::string& fileName, std::string* target = nullptr);

// Removes from dir the temporary files left by writers that never finished
// (a crash, a power cut), for the targets owns() accepts. Returns how many
// were removed. Only for start-up, before any writer of those targets runs.
int removeStaleTemporaries(const std::string& dir, const std::function<bool(const std::string&)>& owns);

} // namespace atomicfile
