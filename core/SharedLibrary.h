#pragma once

#include <string>

// A library loaded when its feature is first used rather than at start:
// what is never used is never mapped. Typed binding keeps the calls checked
// by the compiler against the library's own header:
//
//     SharedLibrary lib = SharedLibrary::open("libfoo.so.1", &error);
//     decltype(&::foo_new) fooNew = nullptr;
//     if (!lib.loaded() || !lib.bind(fooNew, "foo_new", &error)) ...
//
// A loaded library stays for the life of the process (libraries that
// register exit handlers or thread keys cannot be unloaded safely), so a
// bound function is valid from any thread once bind() returned true.
class SharedLibrary {
public:
    // RTLD_NOW: a library whose own dependencies are missing fails here, not
    // at its first call. On failure *error says which library and why.
    static SharedLibrary open(const char* soname, std::string* error);

    bool loaded() const { return m_handle != nullptr; }

    // Sets fn to the library's function name (looked up in the library and
    // its dependencies). False, fn untouched, and *error naming both when the
    // library lacks it.
    template <typename Function>
    bool bind(Function*& fn, const char* name, std::string* error) const
    {
        void* address = lookup(name, error);
        if (!address)
            return false;
        fn = reinterpret_cast<Function*>(address);
        return true;
    }

private:
    void* lookup(const char* name, std::string* error) const;
    void* m_handle = nullptr;
    std::string m_name;
};
