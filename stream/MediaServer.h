// The media process's side of the channel (media/MediaChannel.h): reads
// one request at a time and answers it, until the channel closes.
#pragma once

namespace stream {

// Routes the log over the channel at fd and reads the test switches; once,
// before the sandbox.
void prepareServing(int fd);

// Serves the channel at fd; the process's exit status.
int serveChannel(int fd);

// The process's resident size in bytes (one request runs at a time), or 0.
long long processResidentBytes();

} // namespace stream
