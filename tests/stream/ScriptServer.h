// A test peer written in Python (the RTSP servers beside this file), run as
// a child: it prints "ready ..." once it serves, and ends when its standard
// input closes, so it never outlives the test, however the test ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ScriptServer {
public:
    ScriptServer() = default;
    ~ScriptServer() { stop(); }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // Starts /usr/bin/python3 script args... and waits up to timeoutMs for
    // its ready line; false (with a reason) when it does not come.
    bool start(const std::string& script, const std::vector<std::string>& args, int timeoutMs, std::string* error);
    void stop();
    // The words after "ready" on its first line (ports).
    const std::vector<int>& ports() const { return m_ports; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::vector<int> m_ports;
};

// Whether the Python GStreamer bindings and RTSP server are installed.
bool gstreamerRtspAvailable();

// Runs a shell command line, returning its standard output (binary safe)
// and its exit status in *status.
std::string runCommand(const std::string& command, int* status = nullptr);

// Decodes a picture or the given frames of a video with the ffmpeg command
// line to RGB rows: one vector per frame, each width*height*3 bytes.
std::vector<std::vector<unsigned char>> decodeFrames(const std::string& input, const std::string& ffmpegInputOptions,
                                                     int width, int height, int maxFrames);

// Peak signal-to-noise ratio of two RGB pictures of the same size, dB.
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
