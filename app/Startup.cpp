#include "app/Startup.h"

#include "app/Daylight.h"
#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/MqttSettings.h"
#include "core/UserInfoMask.h"
#include "core/WebSettings.h"
#include "display/HealthSettings.h"
#include "display/LiveSettings.h"
#include "platform/UiDispatcher.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Sets or clears flag on "+" or "-"; returns false for any other value.
bool applySwitch(const char* value, std::atomic<bool>& flag)
{
    if (value[0] == '+') {
        flag = true;
        return true;
    }
    if (value[0] == '-') {
        flag = false;
        return true;
    }
    return false;
}

void usageAndExit()
{
    ShowUsage();
    std::exit(0);
}

char gLimitedStorageDir[PATH_MAX] = "";
std::string gLimitedStorageParent = "/tmp";

// Opens dir, not following a link, when it is a directory of this user
// that nobody else may enter; otherwise -1, with the reason in *why.
int openPrivateDirectory(const std::string& dir, const char** why)
{
    struct stat st { };
    if (lstat(dir.c_str(), &st) != 0) {
        *why = "it cannot be examined";
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = "it is a symbolic link";
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = "it is not a directory";
        return -1;
    }
    if (st.st_uid != geteuid()) {
        *why = "it belongs to another user";
        return -1;
    }
    if (st.st_mode & 077) {
        *why = "other users have access to it";
        return -1;
    }
    // The same directory as examined, not one swapped in since.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened { };
    if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        if (fd >= 0)
            close(fd);
        *why = "it changed while it was examined";
        return -1;
    }
    return fd;
}

// Moves into the per-user directory, made if missing; false, with the
// reason in *why, when it is missing and cannot be made, or is not safe.
bool enterSharedDirectory(const std::string& dir, const char** why)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "it cannot be created";
        return false;
    }
    int fd = openPrivateDirectory(dir, why);
    if (fd < 0)
        return false;
    bool entered = fchdir(fd) == 0;
    close(fd);
    if (!entered)
        *why = "it cannot be entered";
    return entered;
}
// "--name=seconds" options: a whole number of seconds, 0 or more; anything
// else changes nothing.
void applySecondsOption(const char* arg, const char* name, std::atomic<int>& target)
{
    std::size_t len = std::strlen(name);
    if (std::strncmp(arg, name, len) != 0 || arg[len] != '=')
        return;
    const char* digits = arg + len + 1;
    char* end = nullptr;
    long n = std::strtol(digits, &end, 10);
    if (end == digits || *end != '\0' || n < 0 || n > 10L * 365 * 24 * 3600)
        return;
    target = static_cast<int>(n);
}

// A long option that cannot be applied: said on standard error, and the
// viewer does not start on settings the user did not mean.
[[noreturn]] void badLongOption(const char* arg, const std::string& why)
{
    std::fprintf(stderr, "vistaro: %s: %s\n", arg, why.c_str());
    std::fflush(stderr);
    std::exit(2);
}

// --daylight (or --daylight+), --daylight-, --daylight-hours=HH:MM-HH:MM;
// false for any other argument.
bool applyDaylightOption(const char* arg)
{
    static constexpr char kName[] = "--daylight";
    static constexpr char kHours[] = "--daylight-hours";
    if (std::strncmp(arg, kName, sizeof kName - 1) != 0)
        return false;
    const char* rest = arg + sizeof kName - 1;
    if (std::strcmp(rest, "") == 0 || std::strcmp(rest, "+") == 0) {
        bDaylight = true;
        return true;
    }
    if (std::strcmp(rest, "-") == 0) {
        bDaylight = false;
        return true;
    }
    if (std::strncmp(arg, kHours, sizeof kHours - 1) == 0) {
        const char* value = arg + sizeof kHours - 1;
        if (*value != '=')
            badLongOption(arg, "give the day window as --daylight-hours=HH:MM-HH:MM, such as 07:00-19:00");
        std::string why;
        if (!setDaylightHours(value + 1, &why))
            badLongOption(arg, why);
        return true;
    }
    badLongOption(arg, "unknown option; use --daylight, --daylight- or --daylight-hours=HH:MM-HH:MM");
}

// --live (or --live+), --live-, --live-cells=N; false for any other
// argument. A count out of range stops the start, as any bad long option.
bool applyLiveOption(const char* arg)
{
    if (std::strcmp(arg, "--live") == 0 || std::strcmp(arg, "--live+") == 0) {
        bLive = true;
        return true;
    }
    if (std::strcmp(arg, "--live-") == 0) {
        bLive = false;
        return true;
    }
    static constexpr char kCells[] = "--live-cells";
    if (std::strncmp(arg, kCells, sizeof kCells - 1) != 0)
        return false;
    const char* value = arg + sizeof kCells - 1;
    char* end = nullptr;
    long n = *value == '=' ? std::strtol(value + 1, &end, 10) : 0;
    if (*value != '=' || end == value + 1 || *end != '\0' || !liveCellsInRange(static_cast<int>(n)) || n > kMaxLiveCells)
        badLongOption(arg, "give the number of cameras that play at once as --live-cells=N, N from 1 to 16");
    giLiveCells = static_cast<int>(n);
    return true;
}

// The names given with --web-host on this command line replace the stored
// ones; more than one adds up.
bool gWebHostsGiven = false;

// --web=[ADDR:]PORT turns the web service on there, --web- turns it off,
// --web-host=NAME adds a host name it answers to (repeatable).
void applyWebOption(const char* arg)
{
    if (std::strcmp(arg, "--web-") == 0) {
        bWebEnabled = false;
        return;
    }
    if (std::strncmp(arg, "--web=", 6) == 0) {
        const char* value = arg + 6;
        if (!isValidWebListen(value)) {
            Log::write((std::string("Ignoring --web=") + value + ": not [ADDRESS:]PORT").c_str());
            return;
        }
        std::snprintf(gaszWebListen, sizeof gaszWebListen, "%s", value);
        bWebEnabled = true;
        return;
    }
    if (std::strncmp(arg, "--web-host=", 11) == 0) {
        const char* value = arg + 11;
        std::string hosts = gWebHostsGiven ? gaszWebHosts : "";
        if (!hosts.empty())
            hosts += ",";
        hosts += value;
        if (!isValidWebHosts(value) || !*value || hosts.size() >= sizeof gaszWebHosts) {
            Log::write((std::string("Ignoring --web-host=") + value + ": not a host name").c_str());
            return;
        }
        gWebHostsGiven = true;
        std::snprintf(gaszWebHosts, sizeof gaszWebHosts, "%s", hosts.c_str());
    }
}

// --mqtt=URL connects to that broker, --mqtt- turns MQTT off, --mqtt-id=NAME
// names the box in its topics, --mqtt-discovery=PREFIX is Home Assistant's
// discovery prefix. The URL's password never reaches the log.
void applyMqttOption(const char* arg)
{
    auto ignore = [](const char* option, const std::string& why) {
        Log::write((std::string("Ignoring ") + option + ": " + why).c_str());
        std::fprintf(stderr, "vistaro: ignoring %s: %s\n", option, why.c_str());
    };
    if (std::strcmp(arg, "--mqtt-") == 0) {
        bMqttEnabled = false;
        return;
    }
    if (std::strncmp(arg, "--mqtt=", 7) == 0) {
        const char* value = arg + 7;
        MqttUrl url;
        std::string why;
        if (std::strlen(value) >= sizeof gaszMqttUrl) {
            why = "the URL is too long";
        } else if (parseMqttUrl(value, url, &why)) {
            std::snprintf(gaszMqttUrl, sizeof gaszMqttUrl, "%s", value);
            bMqttEnabled = true;
            return;
        }
        ignore(("--mqtt=" + maskUserInfo(value)).c_str(), why);
        return;
    }
    if (std::strncmp(arg, "--mqtt-id=", 10) == 0) {
        if (!isValidMqttId(arg + 10))
            ignore(arg, "an id is 1 to 64 letters, digits, - or _");
        else
            std::snprintf(gaszMqttId, sizeof gaszMqttId, "%s", arg + 10);
        return;
    }
    if (std::strncmp(arg, "--mqtt-discovery=", 17) == 0) {
        if (!isValidMqttPrefix(arg + 17))
            ignore(arg, "a prefix is topic levels of letters, digits, - or _ joined by /");
        else
            std::snprintf(gaszMqttDiscovery, sizeof gaszMqttDiscovery, "%s", arg + 17);
    }
}

void applyLongOption(const char* arg)
{
    if (std::strncmp(arg, "--mqtt", 6) == 0) {
        applyMqttOption(arg);
        return;
    }
    if (applyDaylightOption(arg) || applyLiveOption(arg))
        return;
    applySecondsOption(arg, "--min-interval", giMinCameraInterval);
    applySecondsOption(arg, "--frozen-after", giFrozenAfterSeconds);
    applyWebOption(arg);
}

void (*gFatalSignalCleanup)() = nullptr;

// SIGTERM is a request to stop (a service manager's), not a crash: its
// handler only wakes the stop thread, which saves the settings outside the
// signal context and then ends the process.
sem_t gStopRequested;
std::atomic<bool> gSaveOnStop { false };

// The last step of a stop: the main window goes (its destructor closes the
// video scaler), then the process ends with success.
void finishStop()
{
    if (gFatalSignalCleanup)
        gFatalSignalCleanup();
    std::fflush(stdout);
    _exit(0);
}

void* stopThread(void*)
{
    while (sem_wait(&gStopRequested) != 0 && errno == EINTR) { }
    Log::write("Exiting on signal 15");
    // Before the stored settings are loaded and the command line applied,
    // saving would put the initial values over the stored ones.
    if (gSaveOnStop) {
        Log::write("Saving settings before stopping");
        savePrefs();
    }
    // The main window belongs to the user-interface thread, which may be
    // painting it right now: it is destroyed there. Should that thread not
    // take the work within a few seconds (stuck in a long step), the stop
    // goes ahead from here all the same.
    ui_dispatch::queue(finishStop);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    finishStop();
    return nullptr;
}

// False when the stop thread could not be started: SIGTERM then stays fatal.
bool startStopThread()
{
    static bool started = false;
    if (started)
        return true;
    if (sem_init(&gStopRequested, 0, 0) != 0)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, stopThread, nullptr) != 0)
        return false;
    pthread_detach(thread);
    started = true;
    return true;
}

void stopSignalHandler(int)
{
    sem_post(&gStopRequested); // async-signal-safe
}

} // namespace

void setFatalSignalCleanup(void (*cleanup)())
{
    gFatalSignalCleanup = cleanup;
}

void ShowUsage()
{
    static const char* const lines[] = {
        "Vistaro live webcam viewer: Vistaro [options] [--web=[ADDR:]PORT | --web-] [--web-host=NAME]",
        "",
        "Usage:",
        "  Vistaro <options>",
        "",
        "Options:",
        "  -a[+-]: Preserve aspect ratio on expand or not",
        "  -c[+-]: Improve contrast of gridded cameras or not",
        "  -d<seconds>: Delay between images in seconds",
        "  -e[+-]: Enhance gridded cameras or not",
        "  -g<grid_width>: Width of the camera grid, from 1 to 4",
        "  -m[+-]: Smooth stretched cameras or not",
        "  -o<image index offset>: The offset from the start of the image list",
        "  -r[+-]: Sharpen gridded cameras or not",
        "  -s[+-]: Controls stretching of single image",
        "  -t<thread_count>: Sets the number of simultaneous download threads",
        "  -u[+-]: Controls camera list updating",
        "  -v[+-]: Save downloaded camera images or not",
        "  -x[+-]: Add date and time to image filenames or not",
        "  -h: Help",
        "Console commands:g#: set the grid width 1-4n: Advance to the next cameras: Save camera list and positionh: Show helpq: quit",
    };
    for (const char* line : lines)
        std::puts(line);
    std::fflush(stdout);
}

namespace {

// --help adds the long options after the usage text, whose lines stay as
// they always were.
void showLongOptions()
{
    static const char* const lines[] = {
        "Long options:",
        "  --version: Print the version",
        "  --health: Print the camera health table and exit",
        "  --min-interval=<seconds>: A camera is not asked again sooner (default 10)",
        "  --frozen-after=<seconds>: An unchanged picture this long marks the camera frozen (default 7200)",
        "  --daylight, --daylight-: Show only cameras where it is day, or every camera (default)",
        "  --daylight-hours=HH:MM-HH:MM: The day, in each camera's mean solar time (default 07:00-19:00)",
        "  --mqtt=mqtt[s]://[USER[:PASSWORD]@]HOST[:PORT], --mqtt-: The MQTT broker, or no MQTT (default)",
        "  --mqtt-id=NAME: The box's name in its topics vistaro/NAME/... (default the host name)",
        "  --mqtt-discovery=PREFIX: Home Assistant's discovery prefix (default homeassistant)",
        "  --live, --live-: Stream cameras on screen play in motion (default), or show stills",
        "  --live-cells=<1..16>: At most this many stream cameras play at once (default 4)",
    };
    for (const char* line : lines)
        std::puts(line);
    std::fflush(stdout);
}

} // namespace

void applyDaylightOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            applyDaylightOption(argv[i]);
}

void handleInformationOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg)
            continue;
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("vistaro %s\n", VISTARO_VERSION);
            std::fflush(stdout);
            std::exit(0);
        }
        if (std::strcmp(arg, "--help") == 0) {
            ShowUsage();
            showLongOptions();
            std::exit(0);
        }
    }
}

void parseArgs(int argc, char** argv)
{
    gWebHostsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-' || arg[1] == '\0')
            continue;
        const char* value = arg + 2;
        switch (arg[1]) {
        case '-':
            applyLongOption(arg);
            break;
        case 'a':
            applySwitch(value, bKeepAspectRatio);
            break;
        case 'd': {
            int n = std::atoi(value);
            if (n >= 0)
                giDelaySeconds = n;
            break;
        }
        case 'g': {
            int n = std::atoi(value);
            if (n >= 1 && n <= 4)
                giGridWidth = n;
            break;
        }
        case 'h':
            usageAndExit();
            break;
        case 'l':
            applySwitch(value, bShowCameraURL);
            break;
        case 'm':
            if (!applySwitch(value, bSmoothEnlargedImages))
                usageAndExit();
            break;
        case 'n':
            applySwitch(value, bShowCameraName);
            break;
        case 'o': {
            int n = std::atoi(value);
            if (n >= 0)
                giStartIndex = n;
            break;
        }
        case 's':
            applySwitch(value, bStretchToDesktop);
            break;
        case 't': {
            // strtol saturates where atoi would overflow.
            long n = std::strtol(value, nullptr, 10);
            if (n > kMaxDownloadThreads) {
                char line[96];
                std::snprintf(line, sizeof line, "Download threads limited to %d (asked for %ld)", kMaxDownloadThreads,
                              n);
                Log::write(line);
                n = kMaxDownloadThreads;
            }
            if (n >= 0)
                giPoolSize = static_cast<int>(n);
            break;
        }
        case 'u':
            applySwitch(value, bUpdate);
            break;
        case 'v':
            applySwitch(value, bSaveDownloadedImages);
            break;
        case 'x':
            if (!applySwitch(value, bDatedFilenames))
                usageAndExit();
            break;
        default:
            break; // -c, -e, -r and unknown letters change nothing
        }
    }
}

bool currentDirectoryIsWritable()
{
    FILE* f = std::fopen("tmp-test.txt", "w+");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

const char* limitedStorageDirectory()
{
    return gLimitedStorageDir;
}

std::string sharedLimitedStorageDirectory()
{
    return gLimitedStorageParent + "/vistaro-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

void setLimitedStorageParentForTesting(const char* dir)
{
    gLimitedStorageParent = dir ? dir : "/tmp";
}

void checkWriteAccess()
{
    if (currentDirectoryIsWritable())
        return;
    bLimitedStorageMode = true;
    // One private directory per user, the same on every run: the pictures,
    // saved-list entries and update lists of the last run are found again,
    // and restarts do not pile up directories in a /tmp held in memory. Not
    // /tmp itself: anyone may plant a link in /tmp named like one of our
    // fixed files and have us overwrite its target.
    std::string shared = sharedLimitedStorageDirectory();
    const char* why = nullptr;
    if (enterSharedDirectory(shared, &why)) {
        std::snprintf(gLimitedStorageDir, sizeof gLimitedStorageDir, "%s", shared.c_str());
        return;
    }
    std::string line = "Not using " + shared + ": " + why + "; making a new private directory";
    Log::write(line.c_str());
    std::string dir = gLimitedStorageParent + "/vistaro-XXXXXX";
    if (!mkdtemp(dir.data())) {
        Log::write("Unable to create a private directory under /tmp");
        return;
    }
    if (chdir(dir.c_str()) != 0) {
        Log::write("Unable to change to the private directory under /tmp");
        return;
    }
    std::snprintf(gLimitedStorageDir, sizeof gLimitedStorageDir, "%s", dir.c_str());
}

void sigSafeExitHandler(int sig)
{
    char message[64];
    std::snprintf(message, sizeof message, "Exiting on signal %d", sig);
    Log::write(message);
    if (gFatalSignalCleanup)
        gFatalSignalCleanup();
    // Not exit(): its static destructors would destroy a condition variable
    // that the interrupted thread may be waiting on, and wait forever for it.
    std::fflush(stdout);
    _exit(1);
}

void installSignalHandlers()
{
    struct Entry {
        int sig;
        const char* failure;
        void (*handler)(int);
    };
    void (*onStop)(int) = startStopThread() ? stopSignalHandler : sigSafeExitHandler;
    const Entry entries[] = {
        { SIGABRT, "Unable to set up SIGABRT handler", sigSafeExitHandler },
        { SIGBUS, "Unable to set up SIGBUS handler", sigSafeExitHandler },
        { SIGINT, "Unable to set up SIGINT handler", sigSafeExitHandler },
        { SIGSEGV, "Unable to set up SIGSEGV handler", sigSafeExitHandler },
        { SIGTERM, "Unable to set up SIGTERM handler", onStop },
    };
    for (const Entry& e : entries)
        if (std::signal(e.sig, e.handler) == SIG_ERR)
            Log::write(e.failure);
}

void saveSettingsOnStop()
{
    gSaveOnStop = true;
}
