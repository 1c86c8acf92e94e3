#include "media/MediaChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

    constexpr std::size_t kHeaderBytes = 16;
    constexpr std::size_t kFieldHeaderBytes = 6;

    void putU16(std::vector<std::uint8_t>* out, std::uint16_t v)
    {
        out->push_back(static_cast<std::uint8_t>(v));
        out->push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void putU32(std::vector<std::uint8_t>* out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    std::uint32_t getU32(const std::uint8_t* p)
    {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    bool knownKind(std::uint16_t kind) { return kind >= 1 && kind <= static_cast<std::uint16_t>(Kind::Log); }

    bool integerField(Field f)
    {
        switch (f) {
        case Field::DeadlineNanos:
        case Field::Result:
        case Field::Width:
        case Field::Height:
        case Field::Sequence:
        case Field::Pid:
        case Field::Version:
        case Field::Retiring:
            return true;
        default:
            return false;
        }
    }

    std::size_t fieldLimit(Field f)
    {
        switch (f) {
        case Field::Url:
        case Field::PlaylistAddress:
            return kMaxUrlBytes;
        case Field::Signature:
            return 4096;
        default:
            return kMaxTextBytes;
        }
    }

    constexpr unsigned kBlobSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

} // namespace

Message::Message(Message&& other) noexcept
    : kind(other.kind)
    , id(other.id)
    , fields_(std::move(other.fields_))
    , attached_(other.attached_)
{
    other.attached_ = -1;
}

Message& Message::operator=(Message&& other) noexcept
{
    if (this != &other) {
        attach(other.releaseAttachment());
        kind = other.kind;
        id = other.id;
        fields_ = std::move(other.fields_);
    }
    return *this;
}

Message::~Message()
{
    if (attached_ >= 0)
        ::close(attached_);
}

void Message::setText(Field field, const std::string& value)
{
    for (auto& f : fields_)
        if (f.first == field) {
            f.second = value;
            return;
        }
    fields_.emplace_back(field, value);
}

void Message::setInt(Field field, std::int64_t value)
{
    std::string bytes(8, '\0');
    auto u = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(u >> (8 * i));
    setText(field, bytes);
}

const std::string* Message::text(Field field) const
{
    for (const auto& f : fields_)
        if (f.first == field)
            return &f.second;
    return nullptr;
}

std::int64_t Message::integer(Field field, std::int64_t fallback) const
{
    const std::string* bytes = text(field);
    if (!bytes || bytes->size() != 8)
        return fallback;
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<std::uint64_t>(static_cast<unsigned char>((*bytes)[i])) << (8 * i);
    return static_cast<std::int64_t>(u);
}

bool Message::has(Field field) const { return text(field) != nullptr; }

void Message::attach(int fd)
{
    if (attached_ >= 0 && attached_ != fd)
        ::close(attached_);
    attached_ = fd;
}

int Message::releaseAttachment()
{
    int fd = attached_;
    attached_ = -1;
    return fd;
}

std::vector<std::uint8_t> encodeMessage(const Message& message)
{
    std::vector<std::uint8_t> out;
    putU32(&out, kChannelMagic);
    putU16(&out, static_cast<std::uint16_t>(message.kind));
    putU16(&out, kChannelVersion);
    putU32(&out, message.id);
    std::size_t body = 0;
    for (const auto& f : message.fields())
        body += kFieldHeaderBytes + f.second.size();
    putU32(&out, static_cast<std::uint32_t>(body));
    for (const auto& f : message.fields()) {
        putU16(&out, static_cast<std::uint16_t>(f.first));
        putU32(&out, static_cast<std::uint32_t>(f.second.size()));
        out.insert(out.end(), f.second.begin(), f.second.end());
    }
    return out;
}

bool decodeMessage(const std::uint8_t* data, std::size_t size, Message* out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (size < kHeaderBytes)
        return fail("a message shorter than its header");
    if (size > kMaxMessageBytes)
        return fail("a message over the size limit");
    if (getU32(data) != kChannelMagic)
        return fail("a message without the channel's mark");
    std::uint16_t kind = getU16(data + 4);
    if (!knownKind(kind))
        return fail("a message of an unknown kind");
    if (getU16(data + 6) != kChannelVersion)
        return fail("a message of another version");
    std::uint32_t id = getU32(data + 8);
    std::uint32_t body = getU32(data + 12);
    if (body != size - kHeaderBytes)
        return fail("a message whose length does not match");
    Message message(static_cast<Kind>(kind), id);
    std::size_t pos = kHeaderBytes;
    while (pos < size) {
        if (size - pos < kFieldHeaderBytes)
            return fail("a message with a cut field");
        std::uint16_t tag = getU16(data + pos);
        std::uint32_t length = getU32(data + pos + 2);
        pos += kFieldHeaderBytes;
        if (length > size - pos)
            return fail("a message with a field past its end");
        if (tag < 1 || tag > static_cast<std::uint16_t>(Field::LogLine))
            return fail("a message with an unknown field");
        auto field = static_cast<Field>(tag);
        if (message.has(field))
            return fail("a message with a field twice");
        if (integerField(field) ? length != 8 : length > fieldLimit(field))
            return fail("a message with a field of a wrong size");
        message.setText(field, std::string(reinterpret_cast<const char*>(data + pos), length));
        pos += length;
    }
    *out = std::move(message);
    return true;
}

Io sendMessage(int socket, const Message& message, bool dontWait)
{
    std::vector<std::uint8_t> bytes = encodeMessage(message);
    if (bytes.size() > kMaxMessageBytes)
        return Io::Failed;
    iovec io { bytes.data(), bytes.size() };
    msghdr header {};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (message.attachment() >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        int fd = message.attachment();
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        ssize_t n = ::sendmsg(socket, &header, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (n == static_cast<ssize_t>(bytes.size()))
            return Io::Ok;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Io::TimedOut;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
            return Io::Closed;
        return Io::Failed;
    }
}

Io receiveMessage(int socket, Message* out, int timeoutMs, std::string* error)
{
    pollfd p { socket, POLLIN, 0 };
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Io::Failed;
        if (r == 0)
            return Io::TimedOut;
        break;
    }
    // One byte more than a message may have: a longer datagram is cut
    // (MSG_TRUNC says so) and refused.
    std::vector<std::uint8_t> buffer(kMaxMessageBytes + 1);
    iovec io { buffer.data(), buffer.size() };
    msghdr header {};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Io::TimedOut;
    if (n < 0)
        return errno == ECONNRESET ? Io::Closed : Io::Failed;
    if (n == 0)
        return Io::Closed;
    // Every descriptor that came is taken (and closed unless it is the one).
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    auto closeAll = [&] {
        for (int fd : fds)
            ::close(fd);
    };
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || fds.size() > 1) {
        closeAll();
        if (error)
            *error = header.msg_flags & MSG_TRUNC ? "a message over the size limit" : "a message with too many descriptors";
        return Io::Garbage;
    }
    Message message;
    if (!decodeMessage(buffer.data(), static_cast<std::size_t>(n), &message, error)) {
        closeAll();
        return Io::Garbage;
    }
    if (!fds.empty())
        message.attach(fds[0]);
    *out = std::move(message);
    return Io::Ok;
}

int makeSealedBlob(const char* name, const void* data, std::size_t size)
{
    int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved ? saved : EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fcntl(fd, F_ADD_SEALS, kBlobSeals) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool readSealedBlob(int fd, std::size_t maxBytes, std::vector<unsigned char>* out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE))
        return fail("a picture that is not sealed");
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return fail("a picture that cannot be read");
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return fail("a picture over the size limit");
    out->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out->size()) {
        ssize_t n = ::pread(fd, out->data() + done, out->size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("a picture that cannot be read");
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace media
