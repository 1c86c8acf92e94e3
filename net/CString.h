// Heap C strings owned through unique_ptr, released with free().
#pragma once

#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// A malloc'ed copy of the first len bytes of text, NUL-terminated; null when
// memory runs out.
CString copyString(const char* text, std::size_t len);
CString copyString(const char* text);
