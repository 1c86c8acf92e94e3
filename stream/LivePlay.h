// A live stream in the media process: frames decoded at the stream's own
// rate into the frame ring a Play request brought (media/FrameRing.h),
// until Stop, the stream's end or a failure, which the ring and a
// PlayEnded message tell.
#pragma once

#include "media/MediaChannel.h"
#include "stream/StreamGrab.h"

namespace stream {

// Plays the request's Url into its ring; openDeadline bounds the opening
// and the first frame. Answers PlayStarted/FrameReady/PlayEnded on fd.
void playLive(int fd, media::Message& request, Deadline openDeadline);

} // namespace stream
