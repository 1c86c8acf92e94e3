// Live frames from the media process: its frame ring read into the
// viewer's own buffer, one frame at a time, the newest only.
#include "display/LiveFeed.h"

#include "media/MediaClient.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace {

class MediaLiveFeed : public LiveFeed {
public:
    bool start(const LiveFeedRequest& request, std::string* error)
    {
        media::LiveStream::Options options;
        options.maxWidth = std::max(2u, request.maxWidth);
        options.maxHeight = std::max(2u, request.maxHeight);
        // Two: the helper writes one while this side copies the newest out
        // of the other (a millisecond or so); the screen's buffers are this
        // side's own, so the ring holds no frame for the pacer. A copy the
        // helper overtakes is dropped for the next frame.
        options.slots = 2;
        return m_stream.start(request.url, options, request.openDeadline, error);
    }

    Got next(LiveImage& image, FrameInfo& info, std::chrono::milliseconds timeout) override
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            bool going = m_stream.poll();
            media::LiveStream::Frame frame;
            if (m_stream.takeNewest(&frame) && copy(frame, image, info))
                return Got::Frame;
            if (!going) {
                m_why = m_stream.message();
                return Got::Ended;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Got::Nothing;
            // Woken by the helper's word of a new frame; the ring is looked
            // at again at least every 20 ms should that word be dropped.
            struct pollfd pfd {
                m_stream.wakeFd(), POLLIN, 0
            };
            ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
        }
    }

    std::string why() const override { return m_why; }

private:
    bool copy(const media::LiveStream::Frame& frame, LiveImage& image, FrameInfo& info)
    {
        if (!image.resize(frame.width, frame.height))
            return false;
        const unsigned rows[3] = { image.height, image.chromaHeight(), image.chromaHeight() };
        const unsigned widths[3] = { image.width, image.chromaWidth(), image.chromaWidth() };
        unsigned char* out[3] = { image.y(), image.u(), image.v() };
        const unsigned pitches[3] = { image.yPitch, image.cPitch, image.cPitch };
        for (int p = 0; p < 3; ++p)
            for (unsigned r = 0; r < rows[p]; ++r)
                std::memcpy(out[p] + std::size_t(r) * pitches[p], frame.planes[p] + std::size_t(r) * frame.strides[p], widths[p]);
        // Overwritten while it was copied: dropped, the next one is newer.
        if (!m_stream.stillValid(frame))
            return false;
        // The media process converts to video range; high definition
        // streams use BT.709 colours, others BT.601 (as players assume).
        image.colour = image.height >= 720 ? LiveColour::Bt709 : LiveColour::Bt601;
        image.serial = frame.sequence;
        info.ptsMicros = frame.ptsMicros == media::kNoTime ? kNoTime : frame.ptsMicros;
        info.arrivedMicros = frame.decodedAtNanos / 1000;
        info.discontinuity = (frame.flags & media::kFrameDiscontinuity) != 0;
        info.dropped = m_stream.droppedFrames();
        return true;
    }

    media::LiveStream m_stream;
    std::string m_why;
};

} // namespace

std::unique_ptr<LiveFeed> openMediaLiveFeed(const LiveFeedRequest& request, std::string* error)
{
    auto feed = std::make_unique<MediaLiveFeed>();
    if (!feed->start(request, error))
        return nullptr;
    return feed;
}
