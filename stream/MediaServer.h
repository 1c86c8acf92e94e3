// The media process's side of the channel (media/MediaChannel.h): reads
// one request at a time and answers it, until the channel closes.
#pragma once

namespace stream {

// Routes the log over the channel at fd and reads the test switches; once,
// before the sandbox.
void prepareServing(int fd);

// Serves the channel at fd; the process's exit status.
int serveChannel(int fd);

// While one lives, this thread's log lines are not sent: the fetches of a
// live stream's segments, which would tell every read of every segment.
class QuietLog {
public:
    QuietLog();
    ~QuietLog();
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    bool m_was;
};

// The process's resident size in bytes (one request runs at a time), or 0.
long long processResidentBytes();

} // namespace stream
