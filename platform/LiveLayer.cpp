#include "platform/LiveLayer.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/UiDispatcher.h"

namespace live_layer {

namespace {

    struct State {
        std::mutex mutex;
        std::map<int, Cell> cells;
        std::uint64_t generation = 0;
    };

    State& state()
    {
        static State* s = new State; // cells may be hidden from static destructors
        return *s;
    }

    std::atomic<std::uint64_t> gPresented { 0 };

} // namespace

void show(int cell, const Cell& content)
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cells[cell] = content;
        ++s.generation;
    }
    ui_dispatch::wake();
}

void hide(int cell)
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.cells.erase(cell) == 0) return;
        ++s.generation;
    }
    ui_dispatch::wake();
}

void hideAll()
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.cells.empty()) return;
        s.cells.clear();
        ++s.generation;
    }
    ui_dispatch::wake();
}

std::vector<std::pair<int, Cell>> current(std::uint64_t& generation)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    generation = s.generation;
    return { s.cells.begin(), s.cells.end() };
}

std::uint64_t framesPresented() { return gPresented.load(); }
void countPresented(std::uint64_t frames) { gPresented += frames; }

} // namespace live_layer
