#include "media/FrameRing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace media {

namespace {

    constexpr std::size_t kPage = 4096;
    constexpr std::uint32_t kStrideAlign = 64;
    constexpr std::uint32_t kLargestSide = 8192;

    std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

    std::uint32_t alignedStride(std::uint32_t width)
    {
        return static_cast<std::uint32_t>(roundUp(width, kStrideAlign));
    }

    // Offsets of the three planes of a width x height I420 frame.
    std::size_t planeBytes(std::uint32_t width, std::uint32_t height, std::uint32_t strides[3],
                           std::uint32_t offsets[3])
    {
        std::uint32_t cw = (width + 1) / 2;
        std::uint32_t ch = (height + 1) / 2;
        strides[0] = alignedStride(width);
        strides[1] = strides[2] = alignedStride(cw);
        std::size_t pos = roundUp(sizeof(FrameSlot), kStrideAlign);
        offsets[0] = static_cast<std::uint32_t>(pos);
        pos += static_cast<std::size_t>(strides[0]) * height;
        offsets[1] = static_cast<std::uint32_t>(pos);
        pos += static_cast<std::size_t>(strides[1]) * ch;
        offsets[2] = static_cast<std::uint32_t>(pos);
        pos += static_cast<std::size_t>(strides[2]) * ch;
        return pos;
    }

} // namespace

std::size_t ringSlotBytes(std::uint32_t maxWidth, std::uint32_t maxHeight)
{
    std::uint32_t strides[3], offsets[3];
    return roundUp(planeBytes(maxWidth, maxHeight, strides, offsets), kPage);
}

std::size_t ringBytes(std::uint32_t slotCount, std::uint32_t maxWidth, std::uint32_t maxHeight)
{
    return roundUp(sizeof(RingHeader), kPage) + slotCount * ringSlotBytes(maxWidth, maxHeight);
}

int makeFrameRing(std::uint32_t slotCount, std::uint32_t maxWidth, std::uint32_t maxHeight)
{
    if (slotCount < kMinRingSlots || slotCount > kMaxRingSlots || maxWidth < 2 || maxHeight < 2
        || maxWidth > kLargestSide || maxHeight > kLargestSide) {
        errno = EINVAL;
        return -1;
    }
    std::size_t total = ringBytes(slotCount, maxWidth, maxHeight);
    int fd = ::memfd_create("vistaro-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    void* map = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(total)) == 0)
        map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    auto* header = new (map) RingHeader {};
    header->magic = kRingMagic;
    header->version = kRingVersion;
    header->slotCount = slotCount;
    header->slotBytes = static_cast<std::uint32_t>(ringSlotBytes(maxWidth, maxHeight));
    header->maxWidth = maxWidth;
    header->maxHeight = maxHeight;
    header->slotsOffset = roundUp(sizeof(RingHeader), kPage);
    header->totalBytes = total;
    header->published.store(0);
    header->state.store(static_cast<std::uint32_t>(RingState::Opening));
    header->consumed.store(0);
    ::munmap(map, total);
    // Neither side may change the ring's size under the other.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool ringHeaderValid(const RingHeader* header, std::size_t size)
{
    if (size < sizeof(RingHeader) || header->magic != kRingMagic || header->version != kRingVersion)
        return false;
    if (header->slotCount < kMinRingSlots || header->slotCount > kMaxRingSlots)
        return false;
    if (header->maxWidth < 2 || header->maxHeight < 2 || header->maxWidth > kLargestSide
        || header->maxHeight > kLargestSide)
        return false;
    if (header->slotBytes < ringSlotBytes(header->maxWidth, header->maxHeight))
        return false;
    if (header->slotsOffset < sizeof(RingHeader) || header->slotsOffset % kPage != 0)
        return false;
    if (header->totalBytes != size)
        return false;
    return header->slotsOffset + static_cast<std::uint64_t>(header->slotCount) * header->slotBytes <= size;
}

bool frameFits(const RingHeader* header, const FrameSlot* slot)
{
    if (slot->format != static_cast<std::uint32_t>(PixelFormat::I420))
        return false;
    if (slot->width < 1 || slot->height < 1 || slot->width > header->maxWidth || slot->height > header->maxHeight)
        return false;
    std::uint64_t rows[3] = { slot->height, (slot->height + 1u) / 2, (slot->height + 1u) / 2 };
    std::uint64_t widths[3] = { slot->width, (slot->width + 1u) / 2, (slot->width + 1u) / 2 };
    for (int i = 0; i < 3; ++i) {
        if (slot->strides[i] < widths[i] || slot->offsets[i] < sizeof(FrameSlot))
            return false;
        if (static_cast<std::uint64_t>(slot->offsets[i]) + slot->strides[i] * rows[i] > header->slotBytes)
            return false;
    }
    return true;
}

bool layOutFrame(const RingHeader* header, FrameSlot* slot, std::uint32_t width, std::uint32_t height)
{
    if (width < 1 || height < 1 || width > header->maxWidth || height > header->maxHeight)
        return false;
    std::size_t bytes = planeBytes(width, height, slot->strides, slot->offsets);
    slot->width = width;
    slot->height = height;
    slot->format = static_cast<std::uint32_t>(PixelFormat::I420);
    return bytes <= header->slotBytes;
}

} // namespace media
