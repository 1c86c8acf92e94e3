#pragma once
// Command line of the camera simulator.
#include <string>
#include <sys/types.h>
#include <vector>

namespace camsim {

struct PictureSize {
    int width = 0;
    int height = 0;
};

struct SimOptions {
    int port = 0; // 0: pick a free port and print it
    std::string dir; // where image.dat and inactive.dat go; empty: not written
    std::string portFile; // written last, once the server is ready
    std::string manifest; // tab-separated list of every camera and its role
    int cameras = 24; // good cameras in the active list
    std::vector<PictureSize> sizes;
    bool forcedSize = false; // --width/--height: every camera uses that one size
    int slowSeconds = 40; // how long the slow camera takes to send its picture
    bool faults = true; // stale, slow, broken and missing cameras
    bool gif = true; // some small cameras serve GIF
    int addCount = 0; // new cameras offered in addlist.dat
    int modifyCount = 0; // renames offered in modifylist.dat
    pid_t parentPid = 0; // exit when this process is gone; 0: not watched
    bool verbose = false; // one line per request on standard error
};

enum class ParseResult { Run,
                         Help,
                         Error };

// Fills options from argv; on Error, message says what is wrong.
ParseResult parseOptions(int argc, char** argv, SimOptions& options, std::string& message);

const char* usageText();

} // namespace camsim
