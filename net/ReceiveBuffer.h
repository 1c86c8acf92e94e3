// The bytes of one response as they arrive, and the rules for growing the
// block that holds them: 32768 bytes at first, doubled whenever full (each
// doubling logged as "Reallocated receive buffer to %d bytes"), never past
// a cap. A Content-Length known early lets the block reach its final size
// at once; the logged doubling stays the same. One owner, one thread.
#pragma once

#include "net/ByteBlock.h"

#include <cstddef>

class ReceiveBuffer {
public:
    static constexpr std::size_t kInitialSize = 32768;

    enum class Outcome {
        Ok,
        OverCap, // more than the cap arrived
        OutOfMemory, // the block could not grow
    };

    explicit ReceiveBuffer(std::size_t cap)
        : m_cap(cap)
    {
    }

    // The first block; false when out of memory.
    bool start();
    // Where the next bytes go, and at most how many (never more than chunk).
    char* freeSpace() const { return m_block.data() + m_total; }
    std::size_t room(std::size_t chunk) const { return m_size - m_total < chunk ? m_size - m_total : chunk; }
    // Counts n bytes written at freeSpace(), then grows a full buffer.
    Outcome added(std::size_t n);
    // Makes the block at least as large as the doubling will have made it
    // once declared bytes are in (declared is capped). Only a hint: refused
    // growth leaves the block to grow step by step.
    void expectTotal(std::size_t declared);

    const char* data() const { return m_block.data(); }
    char* data() { return m_block.data(); }
    std::size_t total() const { return m_total; }
    // The block with one NUL after the received bytes, trimmed to them; the
    // buffer is empty afterwards.
    ByteBlock takeTerminated();

private:
    ByteBlock m_block;
    std::size_t m_cap;
    std::size_t m_size = kInitialSize; // the size the doubling has reached
    std::size_t m_total = 0;
};
