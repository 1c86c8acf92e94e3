/*
 * Runs the simulator as a child process in a private directory, fetches from it over loopback, and
 * turns lists, manifests, pictures and dates into plain values for tests to compare. start() must
 * succeed before the port means anything, since it waits for the port file. The process id is kept
 * until a wait has collected the exit, which tells the destructor whether a child is left to stop.
 * One-shot runs share the same launching and waiting helpers. The parsers and decoders report
 * trouble through their results, not through test assertions.
 */
#include "tests/camsim/SimHarness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gif_lib.h>
#include <jpeglib.h>

namespace camsim_test {

namespace {

    using Clock = std::chrono::steady_clock;

    // Uses the steady clock, so a change of the system time cannot stretch or cut a timeout.
    double secondsSince(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    pid_t spawn(const std::vector<std::string>& args)
    {
        // execv() wants writable, null-terminated strings, so the arguments are copied first. The
        // pointers refer to program and copy, neither of which may change or go away before the
        // exec.
        std::vector<char*> argv;
        std::string program = CAMSIM_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // Quiet: the test reads files and responses, not the banner.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "r", stdin);
            execv(argv[0], argv.data());
            // Reached only if execv() failed. The caller then sees exit status 127, and _exit()
            // keeps the child from flushing output buffers inherited from the test.
            _exit(127);
        }
        return pid;
    }

    int waitFor(pid_t pid, int timeoutSeconds)
    {
        auto start = Clock::now();
        // waitpid() has no timeout of its own, so it is polled without blocking every 20 ms. Once
        // a status has been returned the child is reaped and its id must not be used again.
        while (secondsSince(start) < timeoutSeconds) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            // A normal exit gives its own code and death by a signal gives 128 plus its number, so
            // SIGKILL gives 137. Both are non-negative, which leaves -1 for a timeout or a failed
            // wait.
            if (done == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (done < 0)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Closes the socket on each of the many early returns in httpGet(). A copy would close the
    // same descriptor twice.
    struct Fd {
        int fd;
        ~Fd()
        {
            if (fd >= 0)
                close(fd);
        }
    };

} // namespace

SimProcess::SimProcess()
{
    // mkdtemp() replaces the X characters in place, so this must be a writable array. On failure
    // dir_ stays empty and start() refuses to run.
    char pattern[] = "/tmp/camsim-test-XXXXXX";
    if (mkdtemp(pattern))
        dir_ = pattern;
}

SimProcess::~SimProcess()
{
    // A failed stop() leaves pid_ set, so the kill below still has its target; the wait after it
    // reaps the child.
    if (pid_ > 0 && stop(SIGTERM, 10) < 0) {
        kill(pid_, SIGKILL);
        waitFor(pid_, 5);
    }
    if (!dir_.empty()) {
        // The overload with an error code does not throw on file errors, which in a destructor
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool SimProcess::start(const std::vector<std::string>& args)
{
    if (dir_.empty())
        return false;
    // Port 0 asks the system for a free port, and the port file is how the chosen number comes
    // back. The caller's arguments follow these.
    std::vector<std::string> all = { "--port", "0", "--dir", dir_, "--port-file", dir_ + "/port",
                                     "--manifest", dir_ + "/manifest" };
    all.insert(all.end(), args.begin(), args.end());
    pid_ = spawn(all);
    if (pid_ < 0)
        return false;
    auto started = Clock::now();
    while (secondsSince(started) < 10) {
        std::string text = file("port");
        if (!text.empty()) {
            // Text that is not a number gives 0 and counts as a failed start.
            port_ = std::atoi(text.c_str());
            return port_ > 0;
        }
        int status = 0;
        // Notices a child that ended early, for instance over a bad option, without waiting the
        // full ten seconds. It is reaped here, so pid_ is cleared to keep later calls from
        // signalling an id that may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int SimProcess::stop(int sig, int timeoutSeconds)
{
    // The guard matters for kill(): an id of -1 would signal every process the user may signal,
    // and 0 the whole process group.
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    return waitExit(timeoutSeconds);
}

int SimProcess::waitExit(int timeoutSeconds)
{
    if (pid_ <= 0)
        return -1;
    int status = waitFor(pid_, timeoutSeconds);
    // The id is forgotten only after a real end. After a timeout it stays, so the caller can wait
    // again or send another signal.
    if (status >= 0)
        pid_ = -1;
    return status;
}

std::string SimProcess::file(const std::string& name) const
{
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int runCamsim(const std::vector<std::string>& args, int timeoutSeconds)
{
    pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = waitFor(pid, timeoutSeconds);
    // The status of the killed child is dropped on purpose: the caller gets -1 for the timeout,
    // not 137.
    if (status < 0) {
        kill(pid, SIGKILL);
        waitFor(pid, 5);
    }
    return status;
}

HttpResponse httpGet(int port, const std::string& path, int timeoutSeconds)
{
    // Starts with complete false and status 0, and each early return below hands it back that way.
    HttpResponse response;
    Fd sock { socket(AF_INET, SOCK_STREAM, 0) };
    if (sock.fd < 0)
        return response;
    timeval timeout { timeoutSeconds, 0 };
    // Limits each single recv(). A server that drips bytes restarts this limit every time, so the
    // loop also checks the total time.
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto start = Clock::now();
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return response;
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nPragma: no-cache\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // could end the test program.
    if (send(sock.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return response;
    std::string data;
    size_t separator = std::string::npos;
    char buffer[8192];
    for (;;) {
        ssize_t n = recv(sock.fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return response; // timed out or failed
        if (n == 0)
            break;
        data.append(buffer, size_t(n));
        // Searches all data so far, not just the new piece, because the blank line may be split
        // between two reads. The first condition makes the time be taken once.
        if (separator == std::string::npos && (separator = data.find("\r\n\r\n")) != std::string::npos)
            response.headerSeconds = secondsSince(start);
        if (secondsSince(start) > timeoutSeconds)
            return response;
    }
    response.totalSeconds = secondsSince(start);
    if (separator == std::string::npos)
        return response;
    response.body = data.substr(separator + 4);
    std::istringstream lines(data.substr(0, separator));
    std::string line;
    std::getline(lines, line);
    // Skips both version numbers and reads the code, so "HTTP/1.0 404 Not Found" gives 404. A line
    // of another form leaves the status at 0.
    std::sscanf(line.c_str(), "HTTP/%*d.%*d %d", &response.status);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        // Header names ignore case, so tests look them up in lower case. The cast is needed
        // because tolower() is undefined for negative char values.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t valueStart = line.find_first_not_of(' ', colon + 1);
        response.headers[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
    }
    response.complete = true;
    return response;
}

bool parseCameraList(const std::string& text, std::vector<ListRecord>& records, std::string& error)
{
    records.clear();
    // The final line feed is required first because the splitting loop relies on it: find() then
    // always succeeds and end + 1 is a valid start.
    if (text.empty() || text.back() != '\n') {
        error = "file is empty or its last line has no line feed";
        return false;
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines[0] != "1.000000") {
        error = "version line is '" + lines[0] + "'";
        return false;
    }
    // Nine lines are a version and two cameras; ten leave 9 % 4 = 1 and are refused. This also
    // keeps i + 3 below inside the vector.
    if ((lines.size() - 1) % 4 != 0) {
        error = std::to_string(lines.size() - 1) + " lines after the version line, not four a camera";
        return false;
    }
    // Demands exactly six decimals, as %f prints them: -0.127600 matches and 12.5 does not.
    static const std::regex longitude(R"(-?\d+\.\d{6})");
    for (size_t i = 1; i < lines.size(); i += 4) {
        ListRecord record { lines[i], lines[i + 1], lines[i + 2], lines[i + 3] };
        for (const std::string* field : { &record.name, &record.url, &record.pageUrl }) {
            if (field->empty() || field->find('\r') != std::string::npos) {
                // The number is that of the record's first line counted from 1, even when the URL
                // or page line is the bad one.
                error = "empty field or CR in record at line " + std::to_string(i + 1);
                return false;
            }
        }
        if (!std::regex_match(record.longitudeText, longitude)) {
            error = "longitude '" + record.longitudeText + "' is not written with %f";
            return false;
        }
        records.push_back(record);
    }
    return true;
}

std::vector<ManifestEntry> parseManifest(const std::string& text)
{
    std::vector<ManifestEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        // Lines without exactly seven fields are skipped silently. An empty last field is not
        // returned by getline(), so such a line has six and is skipped too.
        if (fields.size() != 7)
            continue;
        entries.push_back({ std::atoi(fields[0].c_str()), fields[1], std::atoi(fields[2].c_str()),
                            std::atoi(fields[3].c_str()), fields[4], fields[5], fields[6] });
    }
    return entries;
}

namespace {

    // base must stay the first member, because jpegFail() casts libjpeg's pointer to it back to
    // the whole struct.
    struct JpegErrors {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };

    // libjpeg does not expect error_exit to return, and its default ends the process, so this
    // jumps back into decodeJpeg().
    void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
    void jpegQuiet(j_common_ptr info, int level)
    {
        // Negative levels are warnings about corrupt data. Replacing the default handler also
        // replaces its counting, so it is done here, without printing.
        if (level < 0)
            ++info->err->num_warnings;
    }

} // namespace

DecodedImage decodeJpeg(const std::string& bytes)
{
    DecodedImage image;
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegQuiet;
    // Declared before setjmp() so that a jump back does not skip its destructor.
    std::vector<unsigned char> row;
    // Returns 0 when first called and 1 after jpegFail(), so it has to come before the first
    // libjpeg call that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodedImage {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, since that step chooses the defaults. RGB fixes three bytes a
    // pixel, so a row 1920 wide needs 5760.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    row.resize(size_t(info.output_width) * 3);
    // Each row overwrites the last, as the pixels are not kept; all are read so that damage
    // anywhere in the picture is met and counted.
    while (info.output_scanline < info.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&info, &p, 1);
    }
    jpeg_finish_decompress(&info);
    image = { true, int(info.output_width), int(info.output_height), int(errors.base.num_warnings), 0 };
    jpeg_destroy_decompress(&info);
    return image;
}

namespace {

    struct GifReader {
        const std::string* bytes;
        size_t offset;
    };

    int readGif(GifFileType* gif, GifByteType* out, int length)
    {
        auto* reader = static_cast<GifReader*>(gif->UserData);
        // Hands out no more than what is left, so offset never passes the end and the subtraction
        // cannot wrap. At the end it returns 0.
        size_t n = std::min(size_t(length), reader->bytes->size() - reader->offset);
        std::memcpy(out, reader->bytes->data() + reader->offset, n);
        reader->offset += n;
        return int(n);
    }

} // namespace

DecodedImage decodeGif(const std::string& bytes)
{
    DecodedImage image;
    GifReader reader { &bytes, 0 };
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readGif, &error);
    if (!gif)
        return image;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
        image.ok = true;
        image.width = gif->SWidth;
        image.height = gif->SHeight;
        // Counts the global palette only; a GIF with nothing but local palettes reports 0.
        image.colours = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    }
    DGifCloseFile(gif, &error);
    return image;
}

bool parseHttpDate(const std::string& text, std::time_t& when)
{
    std::tm tm {};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // Text left over after GMT is refused as well, and when is untouched on failure.
    if (!end || *end != '\0')
        return false;
    // timegm() reads the fields as UTC, whereas mktime() would shift the result by the local zone.
    when = timegm(&tm);
    return true;
}

} // namespace camsim_test
