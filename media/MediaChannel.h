// The channel between the viewer and its media process (vistaro-media):
// one SOCK_SEQPACKET socket pair per helper, one message per datagram, and
// at most one file descriptor passed along with a message (a sealed memfd:
// a playlist, a JPEG picture, or the frame ring of a live stream).
//
// A message is a fixed header and a list of fields:
//
//   header  u32 magic "VXM1" | u16 kind | u16 version | u32 id | u32 body bytes
//   field   u16 tag | u32 bytes | the bytes         (repeated to the body's end)
//
// all little-endian. Integers are 8 bytes; texts are bytes without a NUL.
// A message that breaks any of this (bad magic, version, kind, lengths that
// do not add up, a field twice, a text over its limit, more than one
// descriptor) is garbage: the viewer ends the helper that sent it.
// Safe from any thread; each socket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

inline constexpr std::uint32_t kChannelMagic = 0x314d5856; // "VXM1" as bytes
inline constexpr std::uint16_t kChannelVersion = 1;
// The largest message either side sends or accepts; bigger payloads go in
// a memfd passed with the message.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// The descriptor number the helper finds its end of the channel at.
inline constexpr int kChannelFd = 3;

enum class Kind : std::uint16_t {
    // helper -> viewer, once, when set up and sandboxed: Pid, Version.
    Hello = 1,
    // viewer -> helper: one picture. Url (credentials included: they
    // travel only here), DeadlineNanos; for an HLS camera also
    // PlaylistAddress and the playlist text as the attached memfd.
    Grab = 2,
    // helper -> viewer, the answer to Grab (same id): Result, Message; on
    // success Signature, Width, Height and the JPEG as the attached memfd.
    // Retiring: the helper ends after this answer (it grew too large).
    GrabResult = 3,
    // viewer -> helper: play Url into the attached frame ring (see
    // FrameRing.h) until Stop, the stream's end or a failure. Deadline-
    // Nanos bounds the opening only; frames then come at their own rate.
    Play = 4,
    // helper -> viewer: the stream is open and frames follow: Width,
    // Height (the stream's own size; frames may be scaled to the ring's).
    PlayStarted = 5,
    // helper -> viewer: Sequence of a frame just published in the ring.
    // Sent without waiting: dropped when the socket is full (the ring's
    // published counter is the truth, this is only a wake-up).
    FrameReady = 6,
    // viewer -> helper: end the Play of the same id.
    Stop = 7,
    // helper -> viewer: the Play of this id ended, for good: Result,
    // Message (as a grab's; SAVE_URL_OK with "stopped" after a Stop).
    PlayEnded = 8,
    // helper -> viewer: one line for the viewer's log, user-info already
    // masked (the viewer masks it again). LogLine.
    Log = 9,
};

enum class Field : std::uint16_t {
    Url = 1,
    DeadlineNanos = 2, // CLOCK_MONOTONIC (std::chrono::steady_clock), absolute
    PlaylistAddress = 3, // the address the playlist was read from
    Result = 4, // a SAVE_URL_* code (net/SaveURLToFile.h)
    Message = 5, // SaveURLToFile's kind of message
    Signature = 6, // the picture's likeness (imaging/PictureSignature.h)
    Width = 7,
    Height = 8,
    Sequence = 9,
    Pid = 10,
    Version = 11,
    Retiring = 12,
    LogLine = 13,
};

// Text fields over these are garbage.
inline constexpr std::size_t kMaxUrlBytes = 8192;
inline constexpr std::size_t kMaxTextBytes = 1024;

class Message {
public:
    Message() = default;
    explicit Message(Kind kind, std::uint32_t id = 0)
        : kind(kind)
        , id(id)
    {
    }
    Message(Message&& other) noexcept;
    Message& operator=(Message&& other) noexcept;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message();

    Kind kind = Kind::Hello;
    std::uint32_t id = 0;

    void setText(Field field, const std::string& value);
    void setInt(Field field, std::int64_t value);
    // Null when the field is absent.
    const std::string* text(Field field) const;
    // fallback when absent or not an integer.
    std::int64_t integer(Field field, std::int64_t fallback = 0) const;
    bool has(Field field) const;

    // The descriptor passed with the message (owned: closed with it), or -1.
    int attachment() const { return attached_; }
    // Takes ownership of fd (closing any earlier one).
    void attach(int fd);
    // Gives the descriptor up to the caller.
    int releaseAttachment();

    const std::vector<std::pair<Field, std::string>>& fields() const { return fields_; }

private:
    std::vector<std::pair<Field, std::string>> fields_;
    int attached_ = -1;
};

// The message's bytes, without the descriptor.
std::vector<std::uint8_t> encodeMessage(const Message& message);
// False, with the reason, when the bytes are no well-formed message.
bool decodeMessage(const std::uint8_t* data, std::size_t size, Message* out, std::string* error);

enum class Io {
    Ok,
    Closed, // the peer closed its end (or died)
    TimedOut, // nothing within the wait
    Garbage, // a malformed message: end the peer
    Failed, // the socket itself failed
};

// Sends one message (and its attachment). dontWait: Io::TimedOut when the
// socket is full rather than waiting.
Io sendMessage(int socket, const Message& message, bool dontWait = false);
// Waits up to timeoutMs (-1: for ever) for one message.
Io receiveMessage(int socket, Message* out, int timeoutMs, std::string* error);

// A memfd holding size bytes of data, sealed against any change
// (F_SEAL_SHRINK, GROW, WRITE, SEAL), or -1 with errno.
int makeSealedBlob(const char* name, const void* data, std::size_t size);
// The bytes of a blob a peer passed: false, with the reason, unless it is
// a sealed memfd (shrink and write) of at most maxBytes.
bool readSealedBlob(int fd, std::size_t maxBytes, std::vector<unsigned char>* out, std::string* error);

} // namespace media
