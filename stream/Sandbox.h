// The media process's confinement, entered once set-up is done and before
// the first request is read (media/README.md lists what it allows): limits
// on address space, open files and core dumps, no new privileges, and a
// seccomp filter that kills the process at any system call grabbing does
// not need.
#pragma once

#include <string>

namespace stream {

// False, with the reason, when a step could not be taken (the process
// must then not serve).
bool enterSandbox(std::string* error);

} // namespace stream
