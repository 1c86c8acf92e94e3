// The viewer's side of a live stream: a ring it makes and maps, a helper of
// its own playing into it, and the checks that keep whatever the helper
// writes there from steering the viewer's reads.
#include "media/HelperLease.h"
#include "media/MediaChannel.h"
#include "media/MediaClient.h"

#include "core/Globals.h"
#include "net/HTTPConnection.h"

#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace media {

namespace {
    // After Stop, how long the helper may take to say it ended.
    constexpr int kStopWaitMs = 150;
} // namespace

struct LiveStream::Impl {
    lease::Helper helper;
    std::uint32_t playId = 0;
    RingHeader* ring = nullptr;
    std::size_t ringSize = 0;
    // The ring's layout as this side made it: the helper can write the
    // shared header, so reads are steered by this copy only.
    RingHeader layout {};
    std::uint64_t taken = 0;
    std::uint64_t dropped = 0;
    bool started = false;
    bool ended = false;
    int result = SAVE_URL_OK;
    std::string message;

    void finish(int code, const std::string& text)
    {
        if (ended)
            return;
        ended = true;
        result = code;
        message = text;
        for (char& c : message)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
    }

    void endHelper(bool kill)
    {
        std::string why = lease::end(helper, kill);
        if (!why.empty())
            finish(SAVE_URL_RETRIEVE_FAILED, why);
    }

    void unmap()
    {
        if (ring)
            ::munmap(ring, ringSize);
        ring = nullptr;
    }

    FrameSlot* slotOf(std::uint64_t sequence) const
    {
        auto* base = reinterpret_cast<unsigned char*>(ring) + layout.slotsOffset;
        return reinterpret_cast<FrameSlot*>(base + ((sequence - 1) % layout.slotCount) * layout.slotBytes);
    }
};

LiveStream::LiveStream()
    : impl_(new Impl)
{
}

LiveStream::~LiveStream()
{
    stop();
    impl_->unmap();
}

bool LiveStream::start(const std::string& url, const Options& options, Deadline openDeadline, std::string* error)
{
    Impl& p = *impl_;
    if (p.started) {
        *error = "already started";
        return false;
    }
    if (url.size() > kMaxUrlBytes) {
        *error = HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
        return false;
    }
    int fd = makeFrameRing(options.slots, options.maxWidth, options.maxHeight);
    if (fd < 0) {
        *error = "Out of memory";
        return false;
    }
    Message request(Kind::Play);
    request.attach(fd); // closed with the message, once sent
    std::size_t size = ringBytes(options.slots, options.maxWidth, options.maxHeight);
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *error = "Out of memory";
        return false;
    }
    p.ring = static_cast<RingHeader*>(map);
    p.ringSize = size;
    if (!ringHeaderValid(p.ring, size)) {
        p.unmap();
        *error = "the frame ring could not be made";
        return false;
    }
    std::memcpy(static_cast<void*>(&p.layout), p.ring, offsetof(RingHeader, published));
    if (!lease::acquire(&p.helper, error)) {
        p.unmap();
        return false;
    }
    p.playId = p.helper.nextId++;
    request.id = p.playId;
    request.setText(Field::Url, url);
    request.setInt(Field::DeadlineNanos,
                   std::chrono::duration_cast<std::chrono::nanoseconds>(openDeadline.time_since_epoch()).count());
    if (sendMessage(p.helper.fd, request) != Io::Ok) {
        p.endHelper(true);
        p.unmap();
        *error = "the stream reader stopped before it could play";
        return false;
    }
    p.started = true;
    return true;
}

int LiveStream::wakeFd() const { return impl_->started ? impl_->helper.fd : -1; }

bool LiveStream::poll()
{
    Impl& p = *impl_;
    if (!p.started || p.ended)
        return false;
    for (int i = 0; i < 64 && !p.ended; ++i) {
        Message m;
        std::string why;
        Io io = receiveMessage(p.helper.fd, &m, 0, &why);
        if (io == Io::TimedOut)
            break;
        if (io == Io::Closed) {
            p.endHelper(false);
            p.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped");
            break;
        }
        if (io != Io::Ok) {
            p.endHelper(true);
            p.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped: a malformed answer (" + why + ")");
            break;
        }
        switch (m.kind) {
        case Kind::Log:
            if (const std::string* line = m.text(Field::LogLine))
                lease::log(*line);
            break;
        case Kind::PlayStarted:
        case Kind::FrameReady:
            break; // the ring says the rest
        case Kind::PlayEnded: {
            const std::string* text = m.text(Field::Message);
            p.finish(static_cast<int>(m.integer(Field::Result, SAVE_URL_RETRIEVE_FAILED)),
                     text ? *text : "the stream ended");
            // Its helper ends after a play: let it go.
            p.endHelper(false);
            break;
        }
        default:
            p.endHelper(true);
            p.finish(SAVE_URL_RETRIEVE_FAILED, "the stream reader stopped: a malformed answer (not a live stream's)");
        }
    }
    return !p.ended;
}

bool LiveStream::takeNewest(Frame* frame)
{
    Impl& p = *impl_;
    if (!p.ring)
        return false;
    std::uint64_t n = p.ring->published.load(std::memory_order_acquire);
    if (n == 0 || n <= p.taken)
        return false;
    FrameSlot* slot = p.slotOf(n);
    if (slot->lock.load(std::memory_order_acquire) != 2 * n)
        return false; // overwritten already: the next one will do
    // The slot's fields as read once, checked against this side's layout.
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
    if (slot->lock.load(std::memory_order_relaxed) != 2 * n || copy.sequence != n || !frameFits(&p.layout, &copy))
        return false;
    if (p.taken)
        p.dropped += n - p.taken - 1;
    p.taken = n;
    p.ring->consumed.store(n, std::memory_order_relaxed);
    auto* base = reinterpret_cast<const std::uint8_t*>(slot);
    frame->slot = slot;
    frame->sequence = n;
    frame->width = copy.width;
    frame->height = copy.height;
    frame->ptsMicros = copy.ptsMicros;
    frame->decodedAtNanos = copy.decodedAtNanos;
    frame->flags = copy.flags;
    for (int i = 0; i < 3; ++i) {
        frame->planes[i] = base + copy.offsets[i];
        frame->strides[i] = copy.strides[i];
    }
    return true;
}

bool LiveStream::stillValid(const Frame& frame) const
{
    if (!frame.slot)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return frame.slot->lock.load(std::memory_order_relaxed) == 2 * frame.sequence;
}

std::uint64_t LiveStream::droppedFrames() const { return impl_->dropped; }

void LiveStream::stop()
{
    Impl& p = *impl_;
    if (!p.started)
        return;
    if (!p.ended && p.helper.fd >= 0) {
        Message stop(Kind::Stop, p.playId);
        if (sendMessage(p.helper.fd, stop, true) == Io::Ok) {
            // A moment for the helper to close the camera's session.
            struct pollfd pfd {
                p.helper.fd, POLLIN, 0
            };
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
            while (!p.ended && std::chrono::steady_clock::now() < until) {
                int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
                if (::poll(&pfd, 1, std::max(left, 1)) <= 0)
                    break;
                poll();
            }
        }
        p.finish(SAVE_URL_OK, "stopped");
    }
    if (p.helper.pid > 0)
        p.endHelper(true);
    p.started = false;
}

bool LiveStream::ended() const { return impl_->ended; }
int LiveStream::result() const { return impl_->result; }
std::string LiveStream::message() const { return impl_->message; }

} // namespace media
