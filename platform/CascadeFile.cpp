/*
 * Wraps a stdio stream that is opened by path: SetName turns a name into a path, Open opens it and
 * Read takes bytes from it. Names under the box's graphics directory are redirected to the
 * configured graphics root.
 */
#include "platform/CascadeFile.h"

#include <cstring>

#include "platform/PlatformConfig.h"

namespace {
const char kBoxGraphics[] = "/usr/local/roku/graphics/";
}

std::string CascadeFile::ResolvePath(const char* name)
{
    if (!name) return "";
    // Less one for the terminating null, which must not take part in the comparison.
    const std::size_t prefix = sizeof kBoxGraphics - 1;
    if (std::strncmp(name, kBoxGraphics, prefix) == 0) {
        std::string root = platform_config::graphicsRoot();
        if (!root.empty() && root.back() != '/') root += '/';
        return root + (name + prefix);
    }
    return name;
}

std::string CascadeFile::ProgramFile(const char* name)
{
    return platform_config::dataDirectory() + "/" + (name ? name : "");
}

bool CascadeFile::SetName(const char* name)
{
    // Closes the earlier stream, so reads cannot continue from the previous name's file.
    m_file.reset();
    m_name = name ? name : "";
    m_path = ResolvePath(m_name.c_str());
    return !m_name.empty();
}

bool CascadeFile::Open(const char* mode)
{
    m_file.reset();
    if (m_path.empty() || !mode) return false;
    m_file.reset(std::fopen(m_path.c_str(), mode));
    return m_file != nullptr;
}

bool CascadeFile::Close()
{
    bool wasOpen = m_file != nullptr;
    m_file.reset();
    return wasOpen;
}

long CascadeFile::Read(void* buffer, unsigned long size)
{
    if (!m_file || !buffer) return -1;
    // May be less than size at the end of the file or on an error.
    return static_cast<long>(std::fread(buffer, 1, size, m_file.get()));
}
