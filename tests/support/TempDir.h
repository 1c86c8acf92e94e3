// A private directory under the system temp folder, removed with its
// contents when the object goes. Not copyable; one owner.
#pragma once

#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vistaro");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path()/name
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes bytes to path()/name; false on any failure.
    bool write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};
