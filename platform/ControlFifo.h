// Test hook: reads command lines from a FIFO (VISTARO_CONTROL_FIFO) on a
// helper thread and acts on the user-interface thread:
//   key 0x10018              delivers that remote code as if pressed
//   snapshot /path/frame.png writes the presented frame as PNG
//   frames /path/count.txt   writes how many live frames reached the screen
#pragma once

#include <atomic>
#include <string>
#include <thread>

class ControlFifo {
public:
    ControlFifo() = default;
    ~ControlFifo() { stop(); }
    bool start(const std::string& path);
    void stop();

    // One command line; false (and a log line) when it is not understood.
    static bool execute(const std::string& line);

private:
    void readLoop();
    std::thread m_thread;
    int m_fd = -1;
    int m_stopPipe[2] = { -1, -1 };
};
