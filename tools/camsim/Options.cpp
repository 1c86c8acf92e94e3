/*
 * Turns the command line into SimOptions, checking each value's syntax and range before it is
 * used. parseOptions walks the arguments once; small lambdas fetch and check the value of the
 * current option, and the parse helpers above do the conversion. The first mistake ends the walk
 * with a message, and options may then be partly filled. Width and height are collected during the
 * walk and applied after it, since they only make sense as a pair.
 */
#include "tools/camsim/Options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace camsim {

namespace {

    constexpr int kMaxCameras = 1000;
    constexpr int kMaxSide = 8192;

    const std::vector<PictureSize> kDefaultSizes = {
        { 352, 288 }, { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 720 }, { 1920, 1080 }
    };

    // Accepts a whole decimal number within [low, high]. The empty check is needed because strtol
    // would return 0 with end at the terminator, which looks like success. errno is cleared first,
    // as strtol sets it only on overflow. value is written even when the range check fails, so
    // callers use it only after true.
    bool parseInt(const std::string& text, long low, long high, long& value)
    {
        if (text.empty())
            return false;
        errno = 0;
        char* end = nullptr;
        value = std::strtol(text.c_str(), &end, 10);
        return errno == 0 && *end == '\0' && value >= low && value <= high;
    }

    // Splits at the first x, so "640x480x2" fails because "480x2" is not a number. size is left
    // alone on failure.
    bool parseSize(const std::string& text, PictureSize& size)
    {
        auto x = text.find_first_of("xX");
        if (x == std::string::npos)
            return false;
        long w = 0, h = 0;
        if (!parseInt(text.substr(0, x), 16, kMaxSide, w) || !parseInt(text.substr(x + 1), 16, kMaxSide, h))
            return false;
        size = { int(w), int(h) };
        return true;
    }

    bool parseSizes(const std::string& text, std::vector<PictureSize>& sizes)
    {
        sizes.clear();
        size_t start = 0;
        // With <=, the empty piece after a trailing comma is still looked at and refused:
        // "352x288," has length 8 and start reaches 8. Without that comma the length is 7, start
        // reaches 8 and the loop ends.
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos)
                comma = text.size();
            PictureSize size;
            if (!parseSize(text.substr(start, comma - start), size))
                return false;
            sizes.push_back(size);
            start = comma + 1;
        }
        return !sizes.empty();
    }

    // GIF cannot be asked for alone; gif keeps its value when the text is refused.
    bool parseFormats(const std::string& text, bool& gif)
    {
        if (text == "jpeg")
            gif = false;
        else if (text == "jpeg,gif" || text == "gif,jpeg")
            gif = true;
        else
            return false;
        return true;
    }

} // namespace

// The defaults and limits here are plain text, so keep them in step with SimOptions, kDefaultSizes
// and kMaxCameras.
const char* usageText()
{
    return "Usage: camsim [options]\n"
           "Serves simulated webcams and the catalogue update lists on 127.0.0.1.\n"
           "  --port N           port to listen on (0, the default: pick a free one)\n"
           "  --port-file FILE   write the port there once the server is ready\n"
           "  --dir DIR          write image.dat and inactive.dat into DIR\n"
           "  --manifest FILE    write every camera with its role (tab-separated)\n"
           "  --cameras N        good cameras in the active list (default 24, at most 1000)\n"
           "  --sizes WxH,...    picture sizes handed out in turn\n"
           "                     (default 352x288,640x480,800x600,1024x768,1280x720,1920x1080)\n"
           "  --width W --height H  one picture size for every camera\n"
           "  --formats LIST     jpeg or jpeg,gif (default jpeg,gif: some small cameras send GIF)\n"
           "  --slow-seconds N   time the slow camera takes to send a picture (default 40)\n"
           "  --no-faults        leave out the stale, slow, broken and missing cameras\n"
           "  --add N            offer N new cameras in addlist.dat (default 0)\n"
           "  --modify N         offer N renamed cameras in modifylist.dat (default 0)\n"
           "  --parent-pid PID   exit when that process is gone\n"
           "  --verbose          log every request on standard error\n"
           "  --help             this text\n";
}

ParseResult parseOptions(int argc, char** argv, SimOptions& options, std::string& message)
{
    options.sizes = kDefaultSizes;
    long width = 0, height = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Splits "--port=8080" into name and value at the first '=', so a value may itself contain
        // one. Arguments with a single dash are not split.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // Takes the value after '=' or else the next argument, advancing the loop's own i so that
        // argument is not read as an option. The next argument is taken whatever it looks like,
        // even if it starts with "--".
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                message = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto number = [&](long low, long high, long& out) -> bool {
            if (!takeValue())
                return false;
            if (!parseInt(value, low, high, out)) {
                message = "option " + arg + ": '" + value + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            return true;
        };
        // Refuses an empty value such as "--dir=", because an empty path in SimOptions means that
        // the file is not wanted.
        auto text = [&](std::string& out) -> bool {
            if (!takeValue())
                return false;
            if (value.empty()) {
                message = "option " + arg + " needs a non-empty value";
                return false;
            }
            out = value;
            return true;
        };
        long n = 0;
        bool flag = arg == "--no-faults" || arg == "--verbose" || arg == "--help" || arg == "-h";
        if (flag && hasValue) {
            message = "option " + arg + " takes no value";
            return ParseResult::Error;
        }
        // Help wins at once: later arguments are not looked at, but a mistake before it has
        // already been reported.
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        } else if (arg == "--no-faults") {
            options.faults = false;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--port") {
            if (!number(0, 65535, n))
                return ParseResult::Error;
            options.port = int(n);
        } else if (arg == "--cameras") {
            if (!number(1, kMaxCameras, n))
                return ParseResult::Error;
            options.cameras = int(n);
        } else if (arg == "--slow-seconds") {
            if (!number(0, 3600, n))
                return ParseResult::Error;
            options.slowSeconds = int(n);
        } else if (arg == "--add") {
            if (!number(0, kMaxCameras, n))
                return ParseResult::Error;
            options.addCount = int(n);
        } else if (arg == "--modify") {
            if (!number(0, kMaxCameras, n))
                return ParseResult::Error;
            options.modifyCount = int(n);
        } else if (arg == "--parent-pid") {
            if (!number(1, 0x7fffffff, n))
                return ParseResult::Error;
            options.parentPid = pid_t(n);
        } else if (arg == "--width") {
            // Goes to a variable outside the loop; the minimum of 16 leaves 0 free to mean that
            // the option was not given.
            if (!number(16, kMaxSide, width))
                return ParseResult::Error;
        } else if (arg == "--height") {
            if (!number(16, kMaxSide, height))
                return ParseResult::Error;
        } else if (arg == "--dir") {
            if (!text(options.dir))
                return ParseResult::Error;
        } else if (arg == "--port-file") {
            if (!text(options.portFile))
                return ParseResult::Error;
        } else if (arg == "--manifest") {
            if (!text(options.manifest))
                return ParseResult::Error;
        } else if (arg == "--sizes") {
            if (!takeValue())
                return ParseResult::Error;
            if (!parseSizes(value, options.sizes)) {
                message = "option --sizes: '" + value + "' is not a list like 352x288,1920x1080 (sides 16 to " + std::to_string(kMaxSide) + ")";
                return ParseResult::Error;
            }
        } else if (arg == "--formats") {
            if (!takeValue())
                return ParseResult::Error;
            if (!parseFormats(value, options.gif)) {
                message = "option --formats: '" + value + "' is neither jpeg nor jpeg,gif";
                return ParseResult::Error;
            }
        } else {
            message = "unknown option " + arg;
            return ParseResult::Error;
        }
    }
    if ((width == 0) != (height == 0)) {
        message = "--width and --height go together";
        return ParseResult::Error;
    }
    // Done after the loop, so the single size replaces a --sizes list wherever that stood on the
    // command line.
    if (width != 0) {
        options.sizes = { { int(width), int(height) } };
        options.forcedSize = true;
    }
    return ParseResult::Run;
}

} // namespace camsim
