#include "platform/ControlFifo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PairingInfo.h"
#include "platform/CascadeApp.h"
#include "platform/LiveLayer.h"
#include "platform/PlatformLog.h"
#include "platform/UiDispatcher.h"

bool ControlFifo::start(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        platform_log::loud("control FIFO %s is not a FIFO", path.c_str());
        return false;
    }
    // Read-write, so that a writer closing it gives no end of file.
    m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        platform_log::loud("cannot open control FIFO %s", path.c_str());
        return false;
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_thread = std::thread([this] { readLoop(); });
    return true;
}

void ControlFifo::stop()
{
    // Only a started thread is joinable, so stop may follow a failed start or an earlier stop;
    // descriptors already at -1 are passed over.
    if (m_thread.joinable()) {
        char byte = 1;
        if (write(m_stopPipe[1], &byte, 1) < 0) { }
        m_thread.join();
    }
    for (int* fd : { &m_fd, &m_stopPipe[0], &m_stopPipe[1] }) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void ControlFifo::readLoop()
{
    std::string pending;
    for (;;) {
        pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0) {
            // A signal can interrupt poll without any input; just wait again.
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        char buffer[512];
        ssize_t got = read(m_fd, buffer, sizeof buffer);
        // The descriptor does not block, so a read may find nothing; the next poll does the
        // waiting.
        if (got <= 0) continue;
        pending.append(buffer, static_cast<size_t>(got));
        // Bounds the memory taken by a writer that sends no newline.
        if (pending.size() > 65536) pending.clear(); // no line is that long
        // One read may bring several lines or part of one: after "key 20\nke" the first line runs
        // and "ke" waits for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) execute(line);
        }
    }
}

bool ControlFifo::execute(const std::string& line)
{
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    while (!argument.empty() && argument.front() == ' ')
        argument.erase(0, 1);
    if (verb == "key" && !argument.empty()) {
        char* end = nullptr;
        unsigned long code = std::strtoul(argument.c_str(), &end, 0);
        if (end != argument.c_str() && *end == '\0') {
            CascadeApp::InjectKey(code);
            return true;
        }
    } else if (verb == "pairing" && !argument.empty()) {
        // As someone at the TV: the open pairing window's code (a new
        // window when none is open), written to the file named.
        PairingInfo info = pairingInfo();
        if (!info.open) {
            openPairingWindow();
            info = pairingInfo();
        }
        std::string temporary = argument + ".part";
        FILE* f = std::fopen(temporary.c_str(), "w");
        if (f) {
            std::fprintf(f, "%s\n", info.code.c_str());
            bool written = std::fclose(f) == 0;
            if (written && std::rename(temporary.c_str(), argument.c_str()) == 0)
                return true;
        }
        platform_log::write("control: cannot write %s", argument.c_str());
        return false;
    } else if (verb == "snapshot" && !argument.empty()) {
        ui_dispatch::queue([argument] {
            if (!CascadeApp::SavePresentedFrame(argument.c_str()))
                platform_log::write("control: snapshot %s failed", argument.c_str());
        });
        return true;
    } else if (verb == "frames" && !argument.empty()) {
        // The live frames presented so far, as one decimal line, written whole.
        ui_dispatch::queue([argument] {
            std::string temporary = argument + ".part";
            FILE* f = std::fopen(temporary.c_str(), "w");
            if (!f) return;
            std::fprintf(f, "%llu\n", static_cast<unsigned long long>(live_layer::framesPresented()));
            bool ok = std::fclose(f) == 0;
            if (!ok || std::rename(temporary.c_str(), argument.c_str()) != 0) std::remove(temporary.c_str());
        });
        return true;
    }
    platform_log::write("control: not understood: %s", line.c_str());
    return false;
}
