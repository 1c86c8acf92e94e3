// A helper taken from the pool for a job of its own (a live stream), for
// the media client's files only: the pool, its start-up and its ending
// stay in MediaClient.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace media::lease {

struct Helper {
    int pid = -1;
    int fd = -1; // the channel
    std::uint32_t nextId = 1;
};

// A running helper (started if none is idle); false with the reason.
bool acquire(Helper* out, std::string* error);
// Ends the helper and takes it out of the pool's count: killed at once
// when kill is set, else given a moment to end by itself after its channel
// closes. Returns why it ended when it had ended by itself ("the stream
// reader stopped: signal 11"), else "".
std::string end(Helper& helper, bool kill);
// Logs a line the helper sent, masked again.
void log(const std::string& line);

} // namespace media::lease
