#include "media/MediaClient.h"

#include "core/AtomicFile.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/UserInfoMask.h"
#include "media/MediaChannel.h"
#include "media/StreamUrl.h"
#include "net/HTTPConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace media {

namespace {

    // A JPEG larger than this is no camera picture.
    constexpr std::size_t kMaxPictureBytes = 64u * 1024 * 1024;
    constexpr int kHelloWaitMs = 10000;
    constexpr int kPollSliceMs = 100;
    constexpr int kLogLinesPerGrab = 40;

    // Function statics: the path may be set from another file's static
    // initialiser.
    std::mutex& pathMutex()
    {
        static std::mutex m;
        return m;
    }
    std::string& chosenPath()
    {
        static std::string path;
        return path;
    }

    std::atomic<long long> idleMillis { 0 };

    std::chrono::milliseconds idleTime()
    {
        long long ms = idleMillis.load();
        return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kHelperIdleTime);
    }

    bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

    std::int64_t monotonicNanos(Deadline t)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

    // A running helper and our end of its channel.
    struct Helper {
        pid_t pid = -1;
        int fd = -1;
        std::chrono::steady_clock::time_point idleSince;
        std::uint32_t nextId = 1;
    };

    std::string exitText(int status)
    {
        if (WIFSIGNALED(status))
            return "the stream reader stopped: signal " + std::to_string(WTERMSIG(status));
        if (WIFEXITED(status))
            return "the stream reader stopped: exit status " + std::to_string(WEXITSTATUS(status));
        return "the stream reader stopped";
    }

    // Ends the helper (closing its channel first, so a healthy one ends
    // by itself) and waits for it; the wait status, or -1.
    int endHelper(Helper& helper, bool kill)
    {
        if (helper.fd >= 0)
            ::close(helper.fd);
        helper.fd = -1;
        if (helper.pid <= 0)
            return -1;
        int status = 0;
        if (kill)
            ::kill(helper.pid, SIGKILL);
        for (int i = 0; i < 50; ++i) {
            pid_t r = ::waitpid(helper.pid, &status, WNOHANG);
            if (r == helper.pid || (r < 0 && errno == ECHILD)) {
                helper.pid = -1;
                return r < 0 ? -1 : status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(helper.pid, SIGKILL);
        pid_t r;
        do
            r = ::waitpid(helper.pid, &status, 0);
        while (r < 0 && errno == EINTR);
        helper.pid = -1;
        return r < 0 ? -1 : status;
    }

    // Waits briefly for a helper that closed its channel to be gone: its
    // wait status, or -1 when it still runs (then it is killed).
    int statusOfGone(Helper& helper)
    {
        if (helper.fd >= 0)
            ::close(helper.fd);
        helper.fd = -1;
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            pid_t r = ::waitpid(helper.pid, &status, WNOHANG);
            if (r == helper.pid) {
                helper.pid = -1;
                return status;
            }
            if (r < 0) {
                helper.pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        endHelper(helper, true);
        return -1;
    }

    // The environment a helper gets: none of the viewer's, only the
    // sanitizers' settings and the media process's own test switches.
    std::vector<std::string> helperEnvironment()
    {
        std::vector<std::string> out;
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            for (const char* prefix : { "VISTARO_MEDIA_", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "TSAN_OPTIONS=", "LSAN_OPTIONS=" })
                if (entry.compare(0, std::strlen(prefix), prefix) == 0)
                    out.push_back(entry);
        }
        return out;
    }

    // Starts a helper and waits for its Hello (it is sandboxed by then).
    bool spawnHelper(Helper* out, std::string* error)
    {
        std::string path = helperPath();
        if (!executable(path)) {
            *error = "the stream reader could not start: " + path + " is missing";
            return false;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            *error = std::string("the stream reader could not start: ") + std::strerror(errno);
            return false;
        }
        // The child's end becomes descriptor 3 (dup2 clears close-on-exec);
        // one that already is 3 is moved first, as dup2 to itself would
        // leave the flag set.
        if (pair[1] == kChannelFd) {
            int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
            ::close(pair[1]);
            pair[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], kChannelFd);
        std::string parent = std::to_string(::getpid());
        std::vector<char*> argv = { const_cast<char*>(path.c_str()), const_cast<char*>("--parent"),
                                    const_cast<char*>(parent.c_str()), nullptr };
        std::vector<std::string> env = helperEnvironment();
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        if (err != 0) {
            ::close(pair[0]);
            *error = std::string("the stream reader could not start: ") + std::strerror(err);
            return false;
        }
        Helper helper;
        helper.pid = pid;
        helper.fd = pair[0];
        Message hello;
        std::string why;
        Io io = receiveMessage(helper.fd, &hello, kHelloWaitMs, &why);
        if (io != Io::Ok || hello.kind != Kind::Hello || hello.integer(Field::Version) != kChannelVersion) {
            int status = io == Io::Closed ? statusOfGone(helper) : endHelper(helper, true);
            *error = io == Io::Closed && status >= 0 ? exitText(status) + " while starting"
                                                     : "the stream reader did not start";
            return false;
        }
        *out = helper;
        return true;
    }

    // The helpers: the idle ones for the next stream, and a thread of their
    // own that starts them (a helper ends with the thread that started it,
    // PR_SET_PDEATHSIG, so no short-lived download thread may) and ends
    // the ones idle too long.
    class Pool {
    public:
        static Pool& instance()
        {
            static Pool pool;
            return pool;
        }

        bool acquire(Helper* out, std::string* error)
        {
            std::unique_lock lock(mutex_);
            while (!idle_.empty()) {
                Helper h = idle_.back();
                idle_.pop_back();
                int status = 0;
                if (::waitpid(h.pid, &status, WNOHANG) == 0) {
                    *out = h;
                    return true;
                }
                forget(h.pid);
                ::close(h.fd);
            }
            startThread();
            auto job = std::make_shared<Spawn>();
            spawns_.push_back(job);
            wake_.notify_all();
            done_.wait(lock, [&] { return job->finished; });
            if (!job->ok) {
                *error = job->error;
                return false;
            }
            running_.push_back(job->helper.pid);
            *out = job->helper;
            return true;
        }

        void release(Helper h)
        {
            std::lock_guard lock(mutex_);
            h.idleSince = std::chrono::steady_clock::now();
            if (stopping_) {
                lockedEnd(h);
                return;
            }
            idle_.push_back(h);
            wake_.notify_all();
        }

        // A helper that is gone (its wait status already taken).
        void dropped(pid_t pid)
        {
            std::lock_guard lock(mutex_);
            forget(pid);
        }

        std::vector<int> pids()
        {
            std::lock_guard lock(mutex_);
            return std::vector<int>(running_.begin(), running_.end());
        }

        void endAll()
        {
            std::vector<Helper> idle;
            {
                std::lock_guard lock(mutex_);
                idle.swap(idle_);
                for (const Helper& h : idle)
                    forget(h.pid);
            }
            for (Helper& h : idle)
                endHelper(h, false);
        }

        ~Pool()
        {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
                wake_.notify_all();
            }
            if (thread_.joinable())
                thread_.join();
            endAll();
        }

    private:
        struct Spawn {
            bool finished = false;
            bool ok = false;
            Helper helper;
            std::string error;
        };

        void forget(pid_t pid) { running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end()); }

        void lockedEnd(Helper& h)
        {
            forget(h.pid);
            endHelper(h, false);
        }

        void startThread()
        {
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }

        void run()
        {
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                while (!spawns_.empty()) {
                    auto job = spawns_.front();
                    spawns_.pop_front();
                    lock.unlock();
                    job->ok = spawnHelper(&job->helper, &job->error);
                    lock.lock();
                    job->finished = true;
                    done_.notify_all();
                }
                auto now = std::chrono::steady_clock::now();
                for (auto it = idle_.begin(); it != idle_.end();) {
                    if (now - it->idleSince >= idleTime()) {
                        Helper h = *it;
                        it = idle_.erase(it);
                        pid_t pid = h.pid;
                        lock.unlock();
                        endHelper(h, false);
                        lock.lock();
                        forget(pid); // once it is gone
                        it = idle_.begin(); // (the list may have changed meanwhile)
                    } else {
                        ++it;
                    }
                }
                wake_.wait_for(lock, std::min<std::chrono::milliseconds>(idleTime() / 4, std::chrono::seconds(1)));
            }
            // Anyone still waiting for a helper gets none.
            for (auto& job : spawns_) {
                job->finished = true;
                job->error = "stopped: the viewer is closing";
            }
            spawns_.clear();
            done_.notify_all();
        }

        std::mutex mutex_;
        std::condition_variable wake_;
        std::condition_variable done_;
        std::deque<std::shared_ptr<Spawn>> spawns_;
        std::vector<Helper> idle_;
        std::vector<pid_t> running_;
        bool stopping_ = false;
        std::thread thread_;
    };

    void putMessage(char* message, std::size_t size, const std::string& text)
    {
        if (message && size > 0)
            std::snprintf(message, size, "%s", text.c_str());
    }

    // A line the helper asked to log: masked again, control bytes blanked.
    void logFromHelper(const std::string& line)
    {
        std::string shown = maskUserInfoInText(line);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        Log::write(shown.c_str());
    }

    struct Answer {
        int result = SAVE_URL_RETRIEVE_FAILED;
        std::string message;
    };

    // One grab on one helper. False when the helper must be ended (the
    // answer says why).
    bool runGrab(Helper& helper, const Message& request, const char* path, SaveURLDetails* details,
                 Deadline deadline, Answer* answer, bool* retiring)
    {
        Io sent = sendMessage(helper.fd, request);
        if (sent != Io::Ok) {
            answer->message = "unsent";
            return false;
        }
        Deadline giveUp = deadline + kDeadlineGrace;
        int logged = 0;
        for (;;) {
            if (bExit) {
                answer->message = "stopped: the viewer is closing";
                return false;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                answer->message = "no answer from the camera within the time-out (the stream reader was ended)";
                return false;
            }
            Message reply;
            std::string why;
            Io io = receiveMessage(helper.fd, &reply, static_cast<int>(std::min<long long>(left.count(), kPollSliceMs)), &why);
            if (io == Io::TimedOut)
                continue;
            if (io == Io::Closed) {
                answer->message = "closed";
                return false;
            }
            if (io != Io::Ok) {
                answer->message = "the stream reader stopped: a malformed answer (" + why + ")";
                return false;
            }
            if (reply.kind == Kind::Log) {
                // The helper keeps to a few lines a grab; one that floods
                // the log is cut short here too.
                const std::string* line = reply.text(Field::LogLine);
                if (line && ++logged <= kLogLinesPerGrab)
                    logFromHelper(*line);
                else if (line && logged == kLogLinesPerGrab + 1)
                    Log::write("media process: further lines of this grab not logged");
                continue;
            }
            if (reply.kind != Kind::GrabResult || reply.id != request.id || !reply.has(Field::Result)
                || !reply.has(Field::Message)) {
                answer->message = "the stream reader stopped: a malformed answer (not the grab's result)";
                return false;
            }
            *retiring = reply.integer(Field::Retiring) != 0;
            answer->result = static_cast<int>(reply.integer(Field::Result, SAVE_URL_RETRIEVE_FAILED));
            answer->message = maskUserInfoInText(*reply.text(Field::Message));
            for (char& c : answer->message)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
            if (answer->result != SAVE_URL_OK)
                return true;
            std::vector<unsigned char> jpeg;
            std::string error;
            if (reply.attachment() < 0 || !readSealedBlob(reply.attachment(), kMaxPictureBytes, &jpeg, &error)
                || jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
                answer->result = SAVE_URL_RETRIEVE_FAILED;
                answer->message = "the stream reader stopped: a malformed answer ("
                    + (error.empty() ? std::string("no JPEG picture") : error) + ")";
                return false;
            }
            if (details) {
                const std::string* signature = reply.text(Field::Signature);
                details->pictureSignature = signature ? *signature : "";
            }
            if (!atomicfile::writeWhole(path, jpeg.data(), jpeg.size(), atomicfile::Durability::Cached)) {
                answer->result = SAVE_URL_SAVE_FAILED;
                answer->message = HTTPConnection::getErrorMessage(HTTP_ERROR_FILE);
            }
            return true;
        }
    }

} // namespace

void setHelperIdleTime(std::chrono::milliseconds idle) { idleMillis.store(idle.count()); }

void setHelperPath(const std::string& path)
{
    std::lock_guard lock(pathMutex());
    chosenPath() = path;
}

std::string helperPath()
{
    {
        std::lock_guard lock(pathMutex());
        if (!chosenPath().empty())
            return chosenPath();
    }
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string folder = self;
        folder.erase(folder.rfind('/') + 1);
        // A build tree keeps it beside the viewer; an installed or
        // unpacked package under lib/vistaro/ beside bin/.
        for (const char* place : { "vistaro-media", "../lib/vistaro/vistaro-media" })
            if (executable(folder + place))
                return folder + place;
    }
    return "/usr/lib/vistaro/vistaro-media";
}

int grabStreamPicture(const char* url, const char* path, char* message, std::size_t messageSize,
                      SaveURLDetails* details, Deadline deadline)
{
    Answer answer;
    auto finish = [&]() {
        putMessage(message, messageSize, answer.message);
        std::string line = maskUserInfo(url) + ": " + answer.message;
        Log::write(line.c_str());
        return answer.result;
    };
    if (!url || !path) {
        answer.result = SAVE_URL_SETUP_FAILED;
        answer.message = HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT);
        return finish();
    }
    if (bExit) {
        answer.message = "stopped: the viewer is closing";
        return finish();
    }
    Message request(Kind::Grab);
    request.setText(Field::Url, url);
    request.setInt(Field::DeadlineNanos, monotonicNanos(deadline));
    if (details && !details->playlist.empty()) {
        request.setText(Field::PlaylistAddress, details->playlistAddress.rebuilt());
        int blob = makeSealedBlob("vistaro-playlist", details->playlist.data(), details->playlist.size());
        if (blob < 0) {
            answer.message = "Out of memory";
            return finish();
        }
        request.attach(blob);
    }
    if (std::strlen(url) > kMaxUrlBytes) {
        answer.result = SAVE_URL_SETUP_FAILED;
        answer.message = HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
        return finish();
    }
    Pool& pool = Pool::instance();
    // A helper found gone when asked (it was idle) is replaced once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Helper helper;
        std::string error;
        if (!pool.acquire(&helper, &error)) {
            answer.message = error;
            return finish();
        }
        request.id = helper.nextId++;
        bool retiring = false;
        if (runGrab(helper, request, path, details, deadline, &answer, &retiring)) {
            if (retiring) {
                pool.dropped(helper.pid);
                endHelper(helper, false);
            } else {
                pool.release(helper);
            }
            return finish();
        }
        pid_t pid = helper.pid;
        bool unsent = answer.message == "unsent";
        bool closed = unsent || answer.message == "closed";
        int status = closed ? statusOfGone(helper) : endHelper(helper, true);
        pool.dropped(pid);
        if (unsent && attempt == 0)
            continue;
        answer.result = SAVE_URL_RETRIEVE_FAILED;
        if (closed)
            answer.message = status >= 0 ? exitText(status) : "the stream reader stopped";
        break;
    }
    return finish();
}

Deadline downloadDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(HTTPConnection::iDownloadTimeout.load());
}

std::vector<int> helperPids() { return Pool::instance().pids(); }

void endAllHelpers() { Pool::instance().endAll(); }

} // namespace media

namespace media {

struct LiveStream::Impl {
    Helper helper;
    RingHeader* ring = nullptr;
    std::size_t ringSize = 0;
    // The ring's layout as this side made it: the helper can write the
    // shared header, so reads are steered by this copy only.
    RingHeader layout {};
    std::uint32_t playId = 0;
    Deadline openDeadline {};
    bool started = false; // PlayStarted came
    bool ended = false;
    int result = SAVE_URL_OK;
    std::string message;
    std::uint64_t taken = 0;
    std::uint64_t dropped = 0;
    int logged = 0; // the helper's log lines taken

    void finish(int code, const std::string& text)
    {
        if (ended)
            return;
        ended = true;
        result = code;
        message = text;
    }

    void endHelperNow(bool kill)
    {
        if (helper.pid <= 0)
            return;
        pid_t pid = helper.pid;
        endHelper(helper, kill);
        Pool::instance().dropped(pid);
    }

    ~Impl()
    {
        endHelperNow(true);
        if (ring)
            ::munmap(ring, ringSize);
    }
};

LiveStream::LiveStream() = default;

LiveStream::~LiveStream() { stop(); }

bool LiveStream::start(const std::string& url, const Options& options, Deadline openDeadline, std::string* error)
{
    stop();
    impl_.reset();
    // rtsp://, or an HLS camera's http(s) playlist (the helper checks it).
    bool web = strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
    if (url.size() > kMaxUrlBytes || (!isStreamUrl(url.c_str()) && !web)) {
        *error = HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
        return false;
    }
    int fd = makeFrameRing(options.slots, options.maxWidth, options.maxHeight);
    if (fd < 0) {
        *error = std::string("no frame ring: ") + std::strerror(errno);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->ringSize = ringBytes(options.slots, options.maxWidth, options.maxHeight);
    void* map = ::mmap(nullptr, impl->ringSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        *error = std::string("no frame ring: ") + std::strerror(errno);
        return false;
    }
    impl->ring = static_cast<RingHeader*>(map);
    if (!ringHeaderValid(impl->ring, impl->ringSize)) {
        ::close(fd);
        *error = "no frame ring: its header does not add up";
        return false;
    }
    std::memcpy(static_cast<void*>(&impl->layout), impl->ring, offsetof(RingHeader, published));
    if (!Pool::instance().acquire(&impl->helper, error)) {
        ::close(fd);
        return false;
    }
    Message play(Kind::Play, impl->helper.nextId++);
    impl->playId = play.id;
    play.setText(Field::Url, url);
    play.setInt(Field::DeadlineNanos, monotonicNanos(openDeadline));
    play.attach(fd);
    if (sendMessage(impl->helper.fd, play) != Io::Ok) {
        *error = "the stream reader could not be asked";
        return false; // impl's destructor ends the helper
    }
    impl->openDeadline = openDeadline;
    impl_ = std::move(impl);
    return true;
}

int LiveStream::wakeFd() const { return impl_ && !impl_->ended ? impl_->helper.fd : -1; }

bool LiveStream::poll()
{
    if (!impl_)
        return false;
    Impl& s = *impl_;
    while (!s.ended) {
        Message m;
        std::string why;
        Io io = receiveMessage(s.helper.fd, &m, 0, &why);
        if (io == Io::TimedOut)
            break;
        if (io == Io::Closed) {
            pid_t pid = s.helper.pid;
            int status = statusOfGone(s.helper);
            Pool::instance().dropped(pid);
            s.finish(SAVE_URL_RETRIEVE_FAILED, status >= 0 ? exitText(status) : "the stream reader stopped");
            break;
        }
        if (io != Io::Ok) {
            s.endHelperNow(true);
            s.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped: a malformed answer (" + why + ")");
            break;
        }
        if (m.kind == Kind::Log) {
            // As many lines a play as a grab: a play lasts for hours.
            const std::string* line = m.text(Field::LogLine);
            if (line && ++s.logged <= kLogLinesPerGrab)
                logFromHelper(*line);
            else if (line && s.logged == kLogLinesPerGrab + 1)
                Log::write("media process: further lines of this live stream not logged");
        } else if (m.id != s.playId) {
            s.endHelperNow(true);
            s.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped: a malformed answer (another request's)");
        } else if (m.kind == Kind::PlayStarted) {
            s.started = true;
        } else if (m.kind == Kind::PlayEnded) {
            std::string text = m.text(Field::Message) ? *m.text(Field::Message) : "the stream ended";
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
            s.finish(static_cast<int>(m.integer(Field::Result, SAVE_URL_RETRIEVE_FAILED)), text);
            s.endHelperNow(false);
        } else if (m.kind != Kind::FrameReady) {
            s.endHelperNow(true);
            s.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped: a malformed answer (not a live stream's)");
        }
    }
    if (!s.ended && !s.started && std::chrono::steady_clock::now() > s.openDeadline + kDeadlineGrace) {
        s.endHelperNow(true);
        s.finish(SAVE_URL_RETRIEVE_FAILED, "no answer from the camera within the time-out (the stream reader was ended)");
    }
    return !s.ended;
}

bool LiveStream::takeNewest(Frame* frame)
{
    if (!impl_ || !impl_->ring)
        return false;
    Impl& s = *impl_;
    std::uint64_t n = s.ring->published.load(std::memory_order_acquire);
    if (n == 0 || n <= s.taken)
        return false;
    // The slot found and checked by this side's own copy of the layout,
    // its fields read once: nothing the helper writes afterwards steers a
    // read outside the ring.
    const auto* slots = reinterpret_cast<const unsigned char*>(s.ring) + s.layout.slotsOffset;
    const auto* slot = reinterpret_cast<const FrameSlot*>(slots + ((n - 1) % s.layout.slotCount) * s.layout.slotBytes);
    if (slot->lock.load(std::memory_order_acquire) != 2 * n)
        return false;
    FrameSlot copy;
    copy.sequence = slot->sequence;
    copy.ptsMicros = slot->ptsMicros;
    copy.decodedAtNanos = slot->decodedAtNanos;
    copy.width = slot->width;
    copy.height = slot->height;
    copy.format = slot->format;
    copy.flags = slot->flags;
    for (int i = 0; i < 3; ++i) {
        copy.strides[i] = slot->strides[i];
        copy.offsets[i] = slot->offsets[i];
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot->lock.load(std::memory_order_relaxed) != 2 * n || copy.sequence != n || !frameFits(&s.layout, &copy))
        return false;
    const auto* base = reinterpret_cast<const std::uint8_t*>(slot);
    frame->slot = slot;
    for (int i = 0; i < 3; ++i) {
        frame->planes[i] = base + copy.offsets[i];
        frame->strides[i] = copy.strides[i];
    }
    frame->sequence = n;
    frame->width = copy.width;
    frame->height = copy.height;
    frame->ptsMicros = copy.ptsMicros;
    frame->decodedAtNanos = copy.decodedAtNanos;
    frame->flags = copy.flags;
    if (s.taken)
        s.dropped += n - s.taken - 1;
    s.taken = n;
    s.ring->consumed.store(n, std::memory_order_relaxed);
    return true;
}

bool LiveStream::stillValid(const Frame& frame) const
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return frame.slot && frame.slot->lock.load(std::memory_order_acquire) == 2 * frame.sequence;
}

std::uint64_t LiveStream::droppedFrames() const { return impl_ ? impl_->dropped : 0; }

void LiveStream::stop()
{
    if (!impl_ || impl_->ended)
        return;
    Impl& s = *impl_;
    Message stopping(Kind::Stop, s.playId);
    // A moment for the helper to close the camera's session; the viewer's
    // Exit waits for no more than that.
    if (sendMessage(s.helper.fd, stopping, true) == Io::Ok) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (!s.ended && std::chrono::steady_clock::now() < until) {
            pollfd p { s.helper.fd, POLLIN, 0 };
            ::poll(&p, 1, 50);
            poll();
        }
    }
    s.endHelperNow(true);
    s.finish(SAVE_URL_OK, "stopped");
}

bool LiveStream::ended() const { return !impl_ || impl_->ended; }

int LiveStream::result() const { return impl_ ? impl_->result : SAVE_URL_OK; }

std::string LiveStream::message() const { return impl_ ? impl_->message : ""; }

} // namespace media
