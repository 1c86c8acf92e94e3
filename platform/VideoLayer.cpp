/*
 * Keeps the one frame on show, with its owner and a generation count, and the table of scaler
 * blocks, under one mutex. show and hide replace the frame and then wake the loop; current copies
 * it out with the count, so a reader can tell a new frame from one it already has. The table holds
 * one reference to a block and find hands out more, so release drops only the table's share and
 * the memory lasts while a frame or caller still holds it.
 */
#include "platform/VideoLayer.h"

#include <map>
#include <mutex>
#include <new>

#include "platform/AnonymousMapping.h"
#include "platform/UiDispatcher.h"

namespace video_layer {

namespace {

    struct State {
        std::mutex mutex;
        Frame frame;
        const void* owner = nullptr;
        std::uint64_t generation = 0;
        std::map<unsigned char*, std::shared_ptr<ScalerBlock>> blocks; // allocated, not freed
    };

    State& state()
    {
        static State* s = new State; // scalers in static windows close at exit
        return *s;
    }

} // namespace

void show(const void* owner, const Frame& frame)
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.frame = frame;
        s.owner = owner;
        ++s.generation;
    }
    ui_dispatch::wake();
}

void hide(const void* owner)
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A scaler whose frame was replaced by another owner's must not take that one down. With
        // nothing shown the generation stays as it is and no turn is asked for.
        if (s.owner != owner || !s.frame.block) return;
        s.frame = Frame();
        s.owner = nullptr;
        ++s.generation;
    }
    ui_dispatch::wake();
}

Frame current(std::uint64_t& generation)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    generation = s.generation;
    return s.frame;
}

namespace {

    // From here a block is mapped (a 720 x 480 frame is 675 KiB); from
    // 2 MiB it is advised for transparent huge pages, one fault per 2 MiB
    // of a frame that is written whole.
    constexpr std::size_t kMappedFrom = 512 << 10;
    constexpr std::size_t kHugePage = 2 << 20;

    std::unique_ptr<unsigned char[], ScalerBlockFree> newBlock(std::size_t bytes)
    {
        using Bytes = std::unique_ptr<unsigned char[], ScalerBlockFree>;
        // A 1920 x 1080 frame is 4,147,200 bytes, so it is mapped and, being over 2 MiB, advised
        // for huge pages as well.
        if (bytes >= kMappedFrom) {
            std::size_t length = 0;
            void* p = anonymous_mapping::map(bytes, bytes >= kHugePage, length);
            if (p) return Bytes(static_cast<unsigned char*>(p), ScalerBlockFree { length });
        }
        // Also the way out when mapping fails. nothrow turns exhaustion into a null pointer, which
        // allocate passes on.
        return Bytes(new (std::nothrow) unsigned char[bytes], ScalerBlockFree {});
    }

} // namespace

unsigned char* allocate(std::size_t bytes)
{
    auto block = std::make_shared<ScalerBlock>();
    block->bytes = newBlock(bytes);
    if (!block->bytes) return nullptr;
    block->size = bytes;
    unsigned char* vram = block->bytes.get();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The block's start address is the key, so releasing an address twice erases nothing the
    // second time and returns false.
    s.blocks[vram] = std::move(block);
    return vram;
}

bool release(unsigned char* vram)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.blocks.erase(vram) != 0;
}

std::shared_ptr<ScalerBlock> find(unsigned char* vram)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(vram);
    return it == s.blocks.end() ? nullptr : it->second;
}

} // namespace video_layer

void ScalerBlockFree::operator()(unsigned char* bytes) const
{
    // The deleter carries the mapped length from newBlock, since unmapping needs it and heap
    // memory must go through delete[] instead.
    if (mapped)
        anonymous_mapping::unmap(bytes, mapped);
    else
        delete[] bytes;
}
