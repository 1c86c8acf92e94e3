/*
 * Runs Python peers as child processes, and ffmpeg through the shell to get pictures as raw
 * pixels. start() joins the child to two pipes: one brings back its first line, the other stays
 * open in m_stdin for as long as the child should live. stop() needs only m_pid and m_stdin to end
 * and reap it. The free functions build on runCommand(): decodeFrames() cuts its output into
 * frames, and psnr() scores two of them against each other.
 */
#include "tests/stream/ScriptServer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

bool ScriptServer::start(const std::string& script, const std::vector<std::string>& args, int timeoutMs,
                         std::string* error)
{
    int in[2], out[2];
    // Without O_CLOEXEC the script would inherit in[1], hold its own standard input open and never
    // see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 survive execv while the
        // original pipe ends close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<std::string> words = { "/usr/bin/python3", script };
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // A start that fails after this point leaves m_pid and m_stdin set, so stop() or the
    // destructor still ends the child.
    m_stdin = in[1];
    std::string line;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.find('\n') == std::string::npos) {
        // Each poll gets only the time left to one deadline, so a script that sends its line in
        // pieces cannot stretch the wait.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count());
        pollfd p { out[0], POLLIN, 0 };
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            *error = "no ready line from " + script;
            close(out[0]);
            return false;
        }
        char c[256];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) {
            *error = script + " ended before it was ready";
            close(out[0]);
            return false;
        }
        line.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "ready") {
        *error = "unexpected line: " + line;
        return false;
    }
    for (int port; words >> port;)
        m_ports.push_back(port);
    return true;
}

void ScriptServer::stop()
{
    if (m_stdin >= 0)
        close(m_stdin);
    m_stdin = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

bool gstreamerRtspAvailable()
{
    int status = 0;
    runCommand("/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
               "from gi.repository import GstRtspServer\" 2>/dev/null && command -v ffmpeg >/dev/null",
               &status);
    return status == 0;
}

std::string runCommand(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int rc = pclose(pipe);
    // A command ended by a signal has no exit code; it is reported as -1, like a failed popen.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::vector<std::vector<unsigned char>> decodeFrames(const std::string& input, const std::string& ffmpegInputOptions,
                                                     int width, int height, int maxFrames)
{
    std::string command = "ffmpeg -nostdin -loglevel error " + ffmpegInputOptions + " -i '" + input
        + "' -vsync passthrough -frames:v " + std::to_string(maxFrames) + " -s " + std::to_string(width) + "x" + std::to_string(height)
        + " -f rawvideo -pix_fmt rgb24 -";
    std::string raw = runCommand(command);
    std::size_t frameSize = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::vector<unsigned char>> frames;
    // A frame cut short at the end is dropped: at 2x2 a frame is 12 bytes, so 30 bytes of output
    // give two frames and leave 6 unused. When ffmpeg fails, the caller just sees fewer frames or
    // none.
    for (std::size_t pos = 0; pos + frameSize <= raw.size(); pos += frameSize)
        frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(pos),
                            raw.begin() + static_cast<std::ptrdiff_t>(pos + frameSize));
    return frames;
}

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    double mse = sum / static_cast<double>(a.size());
    // Equal pictures would divide by zero, so they score 99. A mean squared error of 1 gives about
    // 48.1 dB, and black against white gives 0.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
