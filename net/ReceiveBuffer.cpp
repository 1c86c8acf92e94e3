#include "net/ReceiveBuffer.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

bool ReceiveBuffer::start()
{
    m_size = kInitialSize;
    m_total = 0;
    return m_block.allocate(m_size);
}

ReceiveBuffer::Outcome ReceiveBuffer::added(std::size_t n)
{
    m_total += n;
    if (m_total > m_cap) {
        Log::write("** Response exceeds the largest accepted size");
        return Outcome::OverCap;
    }
    if (m_total == m_size) {
        // The last step stops one byte past the cap, to tell a response of
        // exactly the cap from a larger one.
        std::size_t grown = std::min(m_size * 2, m_cap + 1);
        if (Log::bEnabled) {
            char line[80];
            std::snprintf(line, sizeof line, "Reallocated receive buffer to %d bytes", static_cast<int>(grown));
            Log::write(line);
        }
        if (grown > m_block.size() && !m_block.resize(grown))
            return Outcome::OutOfMemory;
        m_size = grown;
    }
    return Outcome::Ok;
}

void ReceiveBuffer::expectTotal(std::size_t declared)
{
    declared = std::min(declared, m_cap + 1);
    std::size_t reach = m_size;
    while (reach <= declared && reach <= m_cap)
        reach = std::min(reach * 2, m_cap + 1);
    if (reach > m_block.size())
        m_block.resize(reach); // refused: the block grows step by step instead
}

ByteBlock ReceiveBuffer::takeTerminated()
{
    // The buffer grows whenever it is full, so there is room for the NUL;
    // the shrink only hands unused pages back (harmless if refused).
    m_block.resize(m_total + 1);
    m_block.data()[m_total] = '\0';
    m_total = 0;
    return std::move(m_block);
}
