// Shared by the fuzz targets: the input as a file, for loaders that read
// files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

// A file of this process's own, rewritten for every input.
inline const std::string& inputPath()
{
    const char* dir = std::getenv("TMPDIR");
    static const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vistaro-fuzz-" + std::to_string(getpid()) + ".in";
    return path;
}

inline bool writeInput(const std::uint8_t* data, std::size_t size, const std::string& path = inputPath())
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

} // namespace fuzzsupport
