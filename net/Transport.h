// The byte stream under one HTTP exchange: plain TCP or TLS over a
// connected non-blocking socket. Every wait is bounded by a deadline.
// One transport per connection and per thread.
#pragma once

#include "net/TcpSocket.h"

#include <cstddef>

enum class TransportStatus {
    Ok,
    Closed, // the peer ended the stream (receive only)
    Failed,
    TimedOut,
};

class Transport {
public:
    virtual ~Transport() = default;
    // Sends all len bytes before the deadline.
    virtual TransportStatus sendAll(const char* data, std::size_t len, Deadline deadline) = 0;
    // Receives up to len bytes into buffer; *got is the count on Ok. *waited
    // tells whether the call had to wait for data (the caller then reads
    // the clock). On Failed, *code is the value to log ("Error on recv").
    virtual TransportStatus receive(char* buffer, std::size_t len, Deadline deadline, std::size_t* got,
                                    bool* waited, int* code)
        = 0;
};

// Plain TCP over a socket the caller owns and closes.
class PlainTransport : public Transport {
public:
    explicit PlainTransport(int fd)
        : m_fd(fd)
    {
    }
    TransportStatus sendAll(const char* data, std::size_t len, Deadline deadline) override;
    TransportStatus receive(char* buffer, std::size_t len, Deadline deadline, std::size_t* got, bool* waited,
                            int* code) override;

private:
    int m_fd;
};
