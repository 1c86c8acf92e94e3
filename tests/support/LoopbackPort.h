// Loopback port helpers for test servers.
#pragma once

// A free TCP port on 127.0.0.1 at the moment of the call (0 on failure).
int freeLoopbackPort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForLoopbackPort(int port, int timeoutMs);

// Holds a port on 127.0.0.1 bound but not listening, so that connecting to
// it is refused and nobody else takes it meanwhile.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 whose listen queue is full and never drained, so a
// new connection attempt gets no answer at all (its SYN is dropped) until
// the object goes. valid() is false when the queue could not be filled.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return m_port; }
    bool valid() const { return m_valid; }

private:
    int m_listen = -1;
    int m_fillers[16];
    int m_fillerCount = 0;
    int m_port = 0;
    bool m_valid = false;
};
