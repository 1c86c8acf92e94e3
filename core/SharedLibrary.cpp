#include "core/SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary SharedLibrary::open(const char* soname, std::string* error)
{
    SharedLibrary lib;
    lib.m_name = soname;
    dlerror();
    lib.m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib.m_handle && error) {
        const char* why = dlerror();
        *error = std::string(soname) + " could not be loaded: " + (why ? why : "unknown reason");
    }
    return lib;
}

void* SharedLibrary::lookup(const char* name, std::string* error) const
{
    if (!m_handle) {
        if (error)
            *error = m_name + " is not loaded";
        return nullptr;
    }
    dlerror();
    void* address = ::dlsym(m_handle, name);
    if (!address && error)
        *error = m_name + " lacks " + name + " (another version of the library?)";
    return address;
}
