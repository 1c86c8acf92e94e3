#include "stream/MediaServer.h"

#include "core/Log.h"
#include "media/FrameRing.h"
#include "media/MediaChannel.h"
#include "media/StreamUrl.h"
#include "net/HTTPConnection.h"
#include "stream/LivePlay.h"
#include "stream/StreamGrab.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stream {

namespace {

    // A helper that ends a request this much larger than it started
    // retires: the next stream gets a fresh one.
    constexpr long long kRetireGrowth = 48LL * 1024 * 1024;

    int channel = -1;
    thread_local bool quiet = false;

    void sendLog(const char* line)
    {
        if (quiet)
            return;
        media::Message m(media::Kind::Log);
        std::string text = line;
        if (text.size() > media::kMaxTextBytes)
            text.resize(media::kMaxTextBytes);
        m.setText(media::Field::LogLine, text);
        media::sendMessage(channel, m);
    }

    Deadline deadlineOf(const media::Message& m)
    {
        std::int64_t nanos = m.integer(media::Field::DeadlineNanos, 0);
        return Deadline(std::chrono::duration_cast<Deadline::duration>(std::chrono::nanoseconds(nanos)));
    }

    // Faults to order, for the tests of the viewer's side: the switch is
    // the environment the viewer passed ("kind@text"), and a request whose
    // URL holds the text meets the fault after the sandbox is in place.
    std::string faultKind;
    std::string faultText;

    void readFaultSwitch()
    {
        const char* value = std::getenv("VISTARO_MEDIA_FAULT");
        if (!value)
            return;
        std::string text = value;
        std::size_t at = text.find('@');
        if (at == std::string::npos || at + 1 >= text.size())
            return;
        faultKind = text.substr(0, at);
        faultText = text.substr(at + 1);
    }

    void meetFault(const std::string& url)
    {
        if (faultKind.empty() || url.find(faultText) == std::string::npos)
            return;
        if (faultKind == "crash") {
            std::raise(SIGSEGV);
        } else if (faultKind == "abort") {
            std::abort();
        } else if (faultKind == "hang") {
            for (;;)
                ::sleep(60);
        } else if (faultKind == "garbage") {
            static const char junk[] = "HTTP/1.0 200 OK\r\n\r\nnot a message";
            ::send(channel, junk, sizeof junk, MSG_NOSIGNAL);
        } else if (faultKind == "execve") {
            char* argv[] = { const_cast<char*>("/bin/true"), nullptr };
            ::execve("/bin/true", argv, nullptr);
        } else if (faultKind == "write") {
            ::open("/tmp/vistaro-media-forbidden", O_WRONLY | O_CREAT, 0600);
        } else if (faultKind.compare(0, 5, "read=") == 0) {
            // Tells in the log whether a file of the viewer's can be read.
            int fd = ::open(faultKind.c_str() + 5, O_RDONLY | O_CLOEXEC);
            std::string line = std::string("media process: reading ") + faultKind.substr(5)
                + (fd >= 0 ? ": allowed" : std::string(": refused (") + std::strerror(errno) + ")");
            if (fd >= 0)
                ::close(fd);
            Log::write(line.c_str());
        }
    }

    void answerGrab(media::Message& request, bool* retire)
    {
        long long before = processResidentBytes();
        media::Message answer(media::Kind::GrabResult, request.id);
        GrabbedPicture picture;
        std::string message;
        int result = SAVE_URL_RETRIEVE_FAILED;
        const std::string* url = request.text(media::Field::Url);
        if (!url || !request.has(media::Field::DeadlineNanos)) {
            result = SAVE_URL_SETUP_FAILED;
            message = HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT);
        } else {
            meetFault(*url);
            Deadline deadline = deadlineOf(request);
            if (request.attachment() >= 0) {
                std::vector<unsigned char> text;
                std::string error;
                WebAddress address;
                const std::string* where = request.text(media::Field::PlaylistAddress);
                if (!media::readSealedBlob(request.attachment(), kMaxPlaylistBytes, &text, &error) || !where
                    || !parseWebAddress(where->c_str(), &address)) {
                    result = SAVE_URL_SETUP_FAILED;
                    message = HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT);
                } else {
                    result = grabHlsPicture(url->c_str(), std::string(text.begin(), text.end()), address, &picture,
                                            &message, deadline);
                }
            } else if (media::isStreamUrl(url->c_str())) {
                result = grabRtspPicture(url->c_str(), &picture, &message, deadline);
            } else {
                result = SAVE_URL_SETUP_FAILED;
                message = HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
            }
        }
        if (result == SAVE_URL_OK) {
            int blob = media::makeSealedBlob("vistaro-picture", picture.jpeg.data(), picture.jpeg.size());
            if (blob < 0) {
                result = SAVE_URL_RETRIEVE_FAILED;
                message = "Out of memory";
            } else {
                answer.attach(blob);
                answer.setText(media::Field::Signature, picture.signature);
                answer.setInt(media::Field::Width, picture.width);
                answer.setInt(media::Field::Height, picture.height);
            }
        }
        picture = GrabbedPicture();
        if (message.size() > media::kMaxTextBytes)
            message.resize(media::kMaxTextBytes);
        answer.setInt(media::Field::Result, result);
        answer.setText(media::Field::Message, message);
        long long after = processResidentBytes();
        *retire = before > 0 && after - before > kRetireGrowth;
        if (*retire)
            answer.setInt(media::Field::Retiring, 1);
        media::sendMessage(channel, answer);
    }

} // namespace

QuietLog::QuietLog()
    : m_was(quiet)
{
    quiet = true;
}

QuietLog::~QuietLog() { quiet = m_was; }

long long processResidentBytes()
{
    static int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[128] = {};
    if (statm < 0 || ::pread(statm, text, sizeof text - 1, 0) <= 0)
        return 0;
    long long size = 0, resident = 0;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

void prepareServing(int fd)
{
    channel = fd;
    readFaultSwitch();
    Log::bEnabled = true;
    Log::setSink(sendLog);
    processResidentBytes();
}

int serveChannel(int fd)
{
    channel = fd;
    for (;;) {
        media::Message request;
        std::string error;
        media::Io io = media::receiveMessage(fd, &request, -1, &error);
        if (io == media::Io::Closed)
            return 0;
        if (io != media::Io::Ok)
            return 2;
        bool retire = false;
        switch (request.kind) {
        case media::Kind::Grab:
            answerGrab(request, &retire);
            break;
        case media::Kind::Play:
            if (const std::string* url = request.text(media::Field::Url))
                meetFault(*url);
            playLive(fd, request, deadlineOf(request));
            retire = true; // a live stream's helper is its own
            break;
        case media::Kind::Stop:
            break; // for a Play already over
        default:
            return 2;
        }
        if (retire)
            return 0;
    }
}

} // namespace stream
