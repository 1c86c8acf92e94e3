/*
 * Copies text into malloc'ed memory, which CString's deleter frees; the one-argument form measures
 * NUL-terminated text first.
 */
#include "net/CString.h"

#include <cstring>

CString copyString(const char* text, std::size_t len)
{
    char* p = static_cast<char*>(std::malloc(len + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, text, len);
    p[len] = '\0';
    return CString(p);
}

CString copyString(const char* text)
{
    return copyString(text, std::strlen(text));
}
