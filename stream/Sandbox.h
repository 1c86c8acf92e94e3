// The media process's confinement, entered once set-up is done and before
// the first request is read (media/README.md lists what it allows): limits
// on address space, open files and core dumps, no new privileges, the
// file system cut down to the resolver's and TLS's configuration (Landlock),
// and a seccomp filter that kills the process at any system call grabbing does
// not need.
#pragma once

#include <string>

namespace stream {

// False, with the reason, when a step could not be taken (the process
// must then not serve). note: a step the kernel could not take (no
// Landlock), for the log.
bool enterSandbox(std::string* error, std::string* note);

} // namespace stream
