#include "app/Console.h"

#include "app/Navigation.h"
#include "app/Startup.h"
#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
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

} // namespace

void* handleConsole(void* /*unused*/, FILE* in, FILE* out)
{
    Log::write("handleConsole thread starting");
    char line[256];
    while (std::fgets(line, sizeof line, in) != nullptr) {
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
