// A named file. Names under "/usr/local/roku/graphics/" are looked up in the
// project's graphics tree (VISTARO_GRAPHICS_ROOT, else graphics/ of the
// program's data directory: SHARE/vistaro when installed, the checkout's
// assets/ otherwise); other names are used as they stand. Not thread-safe.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class CascadeFile {
public:
    CascadeFile() = default;
    explicit CascadeFile(const char* name) { SetName(name); }
    ~CascadeFile() = default;
    CascadeFile(const CascadeFile&) = delete;
    CascadeFile& operator=(const CascadeFile&) = delete;

    bool SetName(const char* name); // closes an open file first
    const char* GetName() const { return m_name.c_str(); }
    const char* GetPath() const { return m_path.c_str(); } // after resolving

    bool Open(const char* mode); // fopen modes; false when it cannot be opened
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    long Read(void* buffer, unsigned long size); // bytes read, -1 when not open

    // Where a name would be looked up (also used by tests).
    static std::string ResolvePath(const char* name);
    // The program's own copy of a file (such as its logo), in its data
    // directory.
    static std::string ProgramFile(const char* name);

private:
    struct Closer {
        void operator()(std::FILE* f) const
        {
            if (f) std::fclose(f);
        }
    };
    std::string m_name;
    std::string m_path;
    std::unique_ptr<std::FILE, Closer> m_file;
};
