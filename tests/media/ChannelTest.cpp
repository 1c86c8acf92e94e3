// The channel's wire format and shared memory, as the viewer reads what a
// (possibly hostile) media process sent.
#include "media/FrameRing.h"
#include "media/MediaChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using media::Field;
using media::Kind;
using media::Message;

TEST(Channel, AMessageGoesAcrossWithItsFieldsAndDescriptor)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    Message out(Kind::GrabResult, 7);
    out.setInt(Field::Result, 30);
    out.setText(Field::Message, "sign-in refused");
    out.attach(media::makeSealedBlob("t", "\xff\xd8jpeg", 6));
    ASSERT_GE(out.attachment(), 0);
    ASSERT_EQ(media::sendMessage(pair[0], out), media::Io::Ok);
    Message in;
    std::string error;
    ASSERT_EQ(media::receiveMessage(pair[1], &in, 1000, &error), media::Io::Ok) << error;
    EXPECT_EQ(in.kind, Kind::GrabResult);
    EXPECT_EQ(in.id, 7u);
    EXPECT_EQ(in.integer(Field::Result), 30);
    EXPECT_EQ(*in.text(Field::Message), "sign-in refused");
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(media::readSealedBlob(in.attachment(), 1024, &bytes, &error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\xff\xd8jpeg", 6));
    EXPECT_FALSE(media::readSealedBlob(in.attachment(), 5, &bytes, &error)) << "over the caller's limit";

    // An unsealed memfd could shrink under its reader: refused.
    int loose = memfd_create("loose", MFD_CLOEXEC);
    ASSERT_EQ(write(loose, "abc", 3), 3);
    EXPECT_FALSE(media::readSealedBlob(loose, 1024, &bytes, &error));
    close(loose);

    close(pair[0]);
    EXPECT_EQ(media::receiveMessage(pair[1], &in, 1000, &error), media::Io::Closed);
    close(pair[1]);
}

TEST(Channel, MalformedMessagesAreGarbage)
{
    Message good(Kind::Grab, 1);
    good.setText(Field::Url, "rtsp://cam/x");
    good.setInt(Field::DeadlineNanos, 5);
    std::vector<std::uint8_t> bytes = media::encodeMessage(good);
    Message out;
    std::string error;
    ASSERT_TRUE(media::decodeMessage(bytes.data(), bytes.size(), &out, &error)) << error;

    auto mutated = [&](auto change) {
        std::vector<std::uint8_t> b = bytes;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "short", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10) },
        { "bad magic", mutated([](auto& b) { b[0] ^= 1; }) },
        { "unknown kind", mutated([](auto& b) { b[4] = 99; }) },
        { "other version", mutated([](auto& b) { b[6] = 9; }) },
        { "length mismatch", mutated([](auto& b) { b[12] += 1; }) },
        { "cut field", mutated([](auto& b) { b.pop_back(); b[12] -= 1; }) },
        { "unknown field", mutated([](auto& b) { b[16] = 77; }) },
        { "field past its end", mutated([](auto& b) { b[18] = 0xff; }) },
        { "integer of 7 bytes", [&] {
             Message m(Kind::Grab, 1);
             m.setText(Field::DeadlineNanos, "1234567");
             return media::encodeMessage(m);
         }() },
        { "a field twice", [&] {
             std::vector<std::uint8_t> b = bytes;
             std::vector<std::uint8_t> field(b.begin() + 16, b.begin() + 16 + 6 + 12);
             b.insert(b.end(), field.begin(), field.end());
             b[12] = static_cast<std::uint8_t>(b.size() - 16);
             return b;
         }() },
        { "text over its limit", [&] {
             Message m(Kind::Log, 1);
             m.setText(Field::LogLine, std::string(media::kMaxTextBytes + 1, 'x'));
             return media::encodeMessage(m);
         }() },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(media::decodeMessage(c.bytes.data(), c.bytes.size(), &out, &error)) << c.what;

    // Datagrams: one over the size limit, and one with two descriptors.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<char> huge(media::kMaxMessageBytes + 100, 'x');
    int big = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (send(pair[0], huge.data(), huge.size(), 0) == static_cast<ssize_t>(huge.size()))
        EXPECT_EQ(media::receiveMessage(pair[1], &out, 1000, &error), media::Io::Garbage);
    int fds[2] = { dup(0), dup(0) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec io { bytes.data(), bytes.size() };
    msghdr header {};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&header);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(cm), fds, sizeof fds);
    ASSERT_GT(sendmsg(pair[0], &header, 0), 0);
    EXPECT_EQ(media::receiveMessage(pair[1], &out, 1000, &error), media::Io::Garbage);
    close(fds[0]);
    close(fds[1]);
    close(pair[0]);
    close(pair[1]);
}

TEST(FrameRing, TheViewerChecksEverySlotAgainstItsRing)
{
    int fd = media::makeFrameRing(3, 640, 360);
    ASSERT_GE(fd, 0);
    std::size_t size = media::ringBytes(3, 640, 360);
    // Sealed: neither side can change its size.
    EXPECT_NE(ftruncate(fd, 4096), 0);
    auto* ring = static_cast<media::RingHeader*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(ring, MAP_FAILED);
    EXPECT_TRUE(media::ringHeaderValid(ring, size));
    EXPECT_FALSE(media::ringHeaderValid(ring, size - 4096));

    media::FrameSlot* slot = media::ringSlot(ring, 1);
    ASSERT_TRUE(media::layOutFrame(ring, slot, 640, 360));
    EXPECT_TRUE(media::frameFits(ring, slot));
    EXPECT_FALSE(media::layOutFrame(ring, slot, 642, 360)) << "wider than the ring";
    ASSERT_TRUE(media::layOutFrame(ring, slot, 320, 180));
    struct Case {
        const char* what;
        void (*spoil)(media::FrameSlot*);
    } cases[] = {
        { "unknown format", [](media::FrameSlot* s) { s->format = 7; } },
        { "too wide", [](media::FrameSlot* s) { s->width = 4000; } },
        { "stride short of the width", [](media::FrameSlot* s) { s->strides[0] = 100; } },
        { "plane past the slot", [](media::FrameSlot* s) { s->offsets[2] = 0xfffffff0u; } },
        { "plane over the header", [](media::FrameSlot* s) { s->offsets[1] = 0; } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(media::layOutFrame(ring, slot, 320, 180));
        c.spoil(slot);
        EXPECT_FALSE(media::frameFits(ring, slot)) << c.what;
    }
    munmap(ring, size);
    close(fd);
    EXPECT_EQ(media::makeFrameRing(1, 640, 360), -1) << "too few slots";
}

} // namespace
