#include "platform/VideoLayer.h"

#include <map>
#include <mutex>
#include <new>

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

unsigned char* allocate(std::size_t bytes)
{
    auto block = std::make_shared<ScalerBlock>();
    block->bytes.reset(new (std::nothrow) unsigned char[bytes]);
    if (!block->bytes) return nullptr;
    block->size = bytes;
    unsigned char* vram = block->bytes.get();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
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
