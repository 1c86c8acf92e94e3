// What an RTSP grab may connect to. libavformat follows a camera's
// redirects by itself, looks their hosts up by itself and sends the
// camera's sign-in along; the media process takes over its connect() and
// getaddrinfo() (the program's own definitions come first) so that during
// a grab:
//   - at most kMaxRedirects redirects are followed (each is a new TCP
//     connection after the first);
//   - a camera with a sign-in connects to its own address only: the
//     sign-in never reaches another host;
//   - a redirect's host name is looked up within the grab's deadline.
// One grab runs at a time in the process; the guard is the grab thread's.
#pragma once

#include <chrono>
#include <string>
#include <sys/socket.h>

namespace stream {

inline constexpr int kMaxRedirects = 5;

// Guards the connections until endConnectionGuard(); camera is the
// address the grab connects to first.
void beginConnectionGuard(const sockaddr_storage& camera, bool signIn,
                          std::chrono::steady_clock::time_point deadline);
void endConnectionGuard();

// Why the guard refused a connection since it began, or "".
std::string connectionRefusal();

} // namespace stream
