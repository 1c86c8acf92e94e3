#pragma once
// Runs camsim as a child process and talks to it the way the viewer does.
#include <ctime>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace camsim_test {

class SimProcess {
public:
    SimProcess();
    ~SimProcess(); // stops the simulator and removes its directory

    // Starts camsim with --port 0, --dir, --port-file and --manifest in a fresh temp dir, plus args;
    // true once the port file appeared.
    bool start(const std::vector<std::string>& args);
    // Sends sig and waits up to timeoutSeconds; the exit status, or -1 when it did not end.
    int stop(int sig, int timeoutSeconds);
    int waitExit(int timeoutSeconds);

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const; // contents of a file in dir(), "" if none

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs camsim with these arguments only and returns its exit status (-1 if it did not end in time).
int runCamsim(const std::vector<std::string>& args, int timeoutSeconds);

struct HttpResponse {
    bool complete = false; // the peer closed after sending a header block and a body
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    double headerSeconds = 0; // when the end of the header block arrived
    double totalSeconds = 0;
};

// One HTTP/1.0 GET on a fresh connection, read until the server closes.
HttpResponse httpGet(int port, const std::string& path, int timeoutSeconds = 10);

struct ListRecord {
    std::string name, url, pageUrl, longitudeText;
};

// Strict reading of a camera list file: version line 1.000000, four lines a camera, longitudes "%f".
bool parseCameraList(const std::string& text, std::vector<ListRecord>& records, std::string& error);

struct ManifestEntry {
    int id = 0;
    std::string role;
    int width = 0, height = 0;
    std::string format, url, name;
};
std::vector<ManifestEntry> parseManifest(const std::string& text);

struct DecodedImage {
    bool ok = false;
    int width = 0, height = 0;
    int warnings = 0; // libjpeg's count of corrupt-data warnings
    int colours = 0; // GIF palette size
};
DecodedImage decodeJpeg(const std::string& bytes);
DecodedImage decodeGif(const std::string& bytes);

// RFC 1123 date; false when it does not parse.
bool parseHttpDate(const std::string& text, std::time_t& when);

} // namespace camsim_test
