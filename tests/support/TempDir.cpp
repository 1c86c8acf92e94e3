/*
 * Creates a uniquely named directory, writes files into it and deletes the tree at the end; a
 * failed creation leaves the path empty.
 */
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp() replaces the X's in place, so it needs a writable, terminated buffer.
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        m_path = buf.data();
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    // With an error code, remove_all() reports trouble without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

bool TempDir::write(const std::string& name, const std::string& bytes) const
{
    FILE* f = std::fopen(file(name).c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first, so the file is closed even after a short write, and flush errors count
    // too.
    return std::fclose(f) == 0 && ok;
}
