// The arm64 test run (make test-arm64) runs this build's programs under
// qemu-user without a binfmt handler, so the kernel cannot start one by
// itself: VISTARO_TEST_EMULATOR then holds the emulator's command line
// ("qemu-aarch64-static -L /"), and tests that start a program of the build
// go through it.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_emulation {

inline const char* emulator()
{
    const char* e = std::getenv("VISTARO_TEST_EMULATOR");
    return e && *e ? e : nullptr;
}

// gtest's threadsafe death tests start this program again, which only the
// kernel could do here; the fast style forks without starting anything.
inline const char* deathTestStyle() { return emulator() ? "fast" : "threadsafe"; }

// execv of a program of this build, through the emulator when there is one.
// Returns only when it failed.
inline int execProgram(const char* path, char* const argv[])
{
    if (!emulator()) return execv(path, argv);
    std::vector<std::string> words;
    std::istringstream in(emulator());
    for (std::string w; in >> w;)
        words.push_back(w);
    words.push_back(path);
    for (int i = 1; argv[0] && argv[i]; ++i)
        words.push_back(argv[i]);
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    return execvp(args[0], args.data());
}

} // namespace test_emulation
