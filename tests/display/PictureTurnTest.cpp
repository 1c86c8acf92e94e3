// One picture made at a time: a second slot waits for the turn, gets it as
// soon as it is given back, and stops waiting at a shutdown request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/Globals.h"
#include "display/PictureTurn.h"

using namespace std::chrono_literals;

TEST(PictureTurn, second_slot_waits_until_the_turn_is_given_back)
{
    bExit = false;
    std::atomic<int> state { 0 }; // 1: waiting, 2: has the turn
    auto first = std::make_unique<PictureTurn>();
    ASSERT_TRUE(first->held());
    std::thread second([&] {
        state = 1;
        PictureTurn turn;
        EXPECT_TRUE(turn.held());
        state = 2;
    });
    while (state == 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(150ms); // past a wake-up of the waiter
    EXPECT_EQ(state, 1);
    first->release();
    EXPECT_FALSE(first->held());
    second.join();
    EXPECT_EQ(state, 2);
    first.reset(); // released already: nothing given back twice
    PictureTurn again;
    EXPECT_TRUE(again.held());
}

TEST(PictureTurn, a_waiting_slot_gives_up_at_shutdown)
{
    bExit = false;
    PictureTurn held;
    ASSERT_TRUE(held.held());
    std::atomic<bool> done { false }, got { true };
    std::thread waiter([&] {
        PictureTurn turn;
        got = turn.held();
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    bExit = true;
    waiter.join();
    EXPECT_FALSE(got);
    bExit = false;
}
