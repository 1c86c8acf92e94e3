// Helpers shared by the net tests.
#pragma once

#include <functional>
#include <string>

#include "tests/support/TempDir.h"

// Sends the log to a file of its own for the test's duration.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const;

private:
    TempDir m_dir { "vistaro-netlog" };
};

// Lowers the download time-out for one test and puts it back.
class DownloadTimeout {
public:
    explicit DownloadTimeout(int seconds);
    ~DownloadTimeout();

private:
    int m_saved;
};

// Runs check in a child process with a network namespace of its own (no
// route anywhere, so a name lookup cannot leave the machine). Returns the
// child's result, or -1 when no such namespace can be made here.
int runWithoutNetwork(const std::function<int()>& check);

std::string readFile(const std::string& path);
