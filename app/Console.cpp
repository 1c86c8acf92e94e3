#include "app/Console.h"

#include "app/HealthReport.h"
#include "app/Navigation.h"
#include "app/Startup.h"
#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

int gridWidthFrom(const char* digits)
{
    // strtol saturates where atoi would overflow; the range clamps it anyway.
    long n = std::strtol(digits, nullptr, 10);
    if (n < 1) return 1;
    if (n > 4) return 4;
    return static_cast<int>(n);
}

// A line longer than the buffer: drop its rest, so that text from the middle
// of a line is never taken as a command of its own.
void skipRestOfLine(FILE* in, const char* line)
{
    std::size_t len = std::strlen(line);
    if (len == 0 || line[len - 1] == '\n') return;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
    }
}

// Whether reading in right now cannot stop the process. A pipe or a file
// always can be read. A terminal only while this process is in its
// foreground group: from the background, the read would stop the whole
// process with SIGTTIN (a job started with "&", or moved there later).
bool readCannotStop(int fd)
{
    if (!isatty(fd))
        return true;
    pid_t foreground = tcgetpgrp(fd);
    // Not our controlling terminal: no job control applies to its reads.
    return foreground == -1 || foreground == getpgrp();
}

// Waits until a line may be read from in without stopping the process:
// at once for a pipe or a file; for a terminal, until input is waiting
// while the process is in the foreground (checked again before each
// read). False once exit is requested.
bool waitUntilReadable(FILE* in)
{
    int fd = fileno(in);
    if (fd < 0 || !isatty(fd))
        return true;
    while (!bExit) {
        if (!readCannotStop(fd)) {
            usleep(200 * 1000);
            continue;
        }
        pollfd p { fd, POLLIN, 0 };
        int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            return true; // the read reports what is wrong
        if (ready > 0 && readCannotStop(fd))
            return true;
    }
    return false;
}

// A terminal read that still races a move to the background gets EIO
// with SIGTTIN blocked on this thread, instead of stopping the process.
void blockTerminalInput()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Reads one line as fgets does; a terminal read refused because the job
// went to the background (EIO) is retried once it is back in front.
char* readLine(char* line, int size, FILE* in)
{
    for (;;) {
        if (!waitUntilReadable(in))
            return nullptr;
        errno = 0;
        if (std::fgets(line, size, in))
            return line;
        int fd = fileno(in);
        if (!std::ferror(in) || errno != EIO || fd < 0 || !isatty(fd) || readCannotStop(fd))
            return nullptr;
        std::clearerr(in);
    }
}

} // namespace

void* handleConsole(void* /*unused*/, FILE* in, FILE* out)
{
    Log::write("handleConsole thread starting");
    blockTerminalInput();
    char line[256];
    while (readLine(line, sizeof line, in) != nullptr) {
        skipRestOfLine(in, line);
        std::fprintf(out, "Command: %s", line);
        switch (line[0]) {
        case 'n':
            showNextCam();
            break;
        case 'g': {
            int width = gridWidthFrom(line + 1);
            giGridWidth = width;
            std::fprintf(out, "New grid width: %d\n", width);
            bNext = true;
            break;
        }
        case 's':
            savePrefs();
            break;
        case 'h':
            std::fflush(out);
            ShowUsage();
            break;
        case 'r':
            printHealthReport(out, publishedCatalogue(), static_cast<std::int64_t>(std::time(nullptr)));
            break;
        case 'q':
            std::fprintf(out, "Exiting...\n");
            std::fflush(out);
            bExit = true;
            return nullptr;
        default:
            break;
        }
        std::fflush(out);
    }
    return nullptr;
}

bool startConsole()
{
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) return false;
    pthread_t thread;
    auto entry = [](void*) -> void* { return handleConsole(nullptr); };
    if (pthread_create(&thread, nullptr, entry, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}
