// The frame ring of a live stream: one memfd the viewer makes, sizes and
// seals (no shrinking, no growing) before passing it with a Play message;
// the media process maps it and writes decoded frames into it at their own
// rate, the viewer maps it and takes the newest. Nobody waits for anybody:
// the writer overwrites the oldest slot, the reader drops what it missed.
//
//   offset 0            RingHeader
//   slotsOffset + i*slotBytes   FrameSlot i, then its planes
//
// Frame n (n = 1, 2, ...) goes to slot (n - 1) % slotCount. Each slot is a
// sequence lock: the writer sets lock to 2n+1, writes the frame, sets lock
// to 2n and then published to n. The reader takes published = n, checks
// lock == 2n, uses the planes, and checks lock == 2n again afterwards:
// anything else means the slot was overwritten meanwhile (drop the frame).
// The viewer trusts nothing the helper wrote: frameFits() checks a slot's
// size, format, strides and offsets against the ring before any use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace media {

inline constexpr std::uint32_t kRingMagic = 0x31524656; // "VFR1" as bytes
inline constexpr std::uint32_t kRingVersion = 1;
inline constexpr std::uint32_t kMinRingSlots = 2;
inline constexpr std::uint32_t kMaxRingSlots = 16;
inline constexpr std::size_t kRingMessageBytes = 256;

// Planar YUV 4:2:0, 8 bits: Y at full size, U then V at half width and
// height (rounded up), each plane with its own stride. The layout SDL's
// SDL_PIXELFORMAT_IYUV texture takes.
enum class PixelFormat : std::uint32_t {
    I420 = 1,
};

enum class RingState : std::uint32_t {
    Opening = 0, // the helper is connecting; no frames yet
    Playing = 1, // frames are coming
    Ended = 2, // no more frames: the stream ended or Stop was asked
    Failed = 3, // no more frames: resultCode and message say why
};

// FrameSlot::flags
inline constexpr std::uint32_t kFrameKey = 1; // decoded from a keyframe
// Time stamps restart here (the stream was reopened or jumped): pace anew.
inline constexpr std::uint32_t kFrameDiscontinuity = 2;

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the ring is shared between processes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the ring is shared between processes");

struct alignas(64) RingHeader {
    // Written by the viewer before the ring is passed; read-only after.
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slotCount;
    std::uint32_t slotBytes; // FrameSlot header and planes
    std::uint32_t maxWidth; // frames larger than this are scaled down to fit
    std::uint32_t maxHeight;
    std::uint64_t slotsOffset; // of slot 0, a multiple of the page size
    std::uint64_t totalBytes; // the memfd's size

    // Written by the helper.
    std::atomic<std::uint64_t> published; // newest whole frame's number, 0 = none yet
    std::atomic<std::uint32_t> state; // a RingState
    std::int32_t resultCode; // a SAVE_URL_* code once Failed (set before state)
    char message[kRingMessageBytes]; // why frames stopped, NUL-terminated (set before state)
    std::uint32_t streamWidth; // the stream's own size (set before Playing)
    std::uint32_t streamHeight;

    // Written by the viewer: the newest frame it took. Informative only
    // (the helper never waits for it); useful to count dropped frames.
    alignas(64) std::atomic<std::uint64_t> consumed;
};

struct alignas(64) FrameSlot {
    std::atomic<std::uint64_t> lock; // 2n+1 while frame n is written, 2n once whole
    std::uint64_t sequence; // n
    std::int64_t ptsMicros; // presentation time on the stream's clock; kNoTime if unknown
    std::int64_t decodedAtNanos; // CLOCK_MONOTONIC when the helper had it
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format; // a PixelFormat
    std::uint32_t flags; // kFrameKey, kFrameDiscontinuity
    std::uint32_t strides[3]; // Y, U, V
    std::uint32_t offsets[3]; // of each plane from the slot's start
};

inline constexpr std::int64_t kNoTime = INT64_MIN;

// The bytes one slot needs for frames up to maxWidth x maxHeight (header,
// planes with 64-byte aligned strides), rounded up to the page size.
std::size_t ringSlotBytes(std::uint32_t maxWidth, std::uint32_t maxHeight);
// The ring's whole size for slotCount such slots.
std::size_t ringBytes(std::uint32_t slotCount, std::uint32_t maxWidth, std::uint32_t maxHeight);

// The viewer's side: a sealed memfd of ringBytes() with its header filled
// in, or -1 (errno set) when it cannot be made.
int makeFrameRing(std::uint32_t slotCount, std::uint32_t maxWidth, std::uint32_t maxHeight);

// Either side, after mapping totalBytes: whether the header is one this
// version made and its numbers add up within size bytes.
bool ringHeaderValid(const RingHeader* header, std::size_t size);

inline FrameSlot* ringSlot(RingHeader* header, std::uint64_t sequence)
{
    auto* base = reinterpret_cast<unsigned char*>(header) + header->slotsOffset;
    return reinterpret_cast<FrameSlot*>(base + ((sequence - 1) % header->slotCount) * header->slotBytes);
}

// The reader's check of a slot the helper wrote: a known format, a size
// within the ring's maximum, and planes (strides x rows) inside the slot.
bool frameFits(const RingHeader* header, const FrameSlot* slot);

// The writer's side of planes for a width x height I420 frame in a slot:
// fills strides and offsets; false when it does not fit.
bool layOutFrame(const RingHeader* header, FrameSlot* slot, std::uint32_t width, std::uint32_t height);

} // namespace media
