#include "web/ConnectionLimiter.h"
#include "web/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
const auto noClose = [](int) { ADD_FAILURE() << "nothing to close"; };
} // namespace

TEST(ConnectionLimiter, eight_per_address_then_none_until_one_closes)
{
    ConnectionLimiter limiter;
    int keys[ConnectionLimiter::kPerAddress + 1] = {};
    for (int i = 0; i < ConnectionLimiter::kPerAddress; ++i) {
        ASSERT_TRUE(limiter.admit("2001:db8:1:2::/64", noClose));
        limiter.opened(&keys[i], "2001:db8:1:2::/64", 100 + i, 0);
    }
    EXPECT_FALSE(limiter.admit("2001:db8:1:2::/64", noClose));
    EXPECT_TRUE(limiter.admit("10.0.0.1", noClose)) << "another address is not affected";
    limiter.closed(&keys[3]);
    limiter.closed(&keys[3]); // told twice: counted once
    EXPECT_TRUE(limiter.admit("2001:db8:1:2::/64", noClose));
    EXPECT_EQ(limiter.connectionsOf("2001:db8:1:2::/64"), ConnectionLimiter::kPerAddress - 1);
    for (int& k : keys)
        limiter.closed(&k);
    EXPECT_EQ(limiter.connectionCount(), 0u);
    EXPECT_EQ(limiter.connectionsOf("2001:db8:1:2::/64"), 0);
}

TEST(ConnectionLimiter, a_full_address_gets_a_slot_back_from_an_idle_kept_alive_connection_only)
{
    ConnectionLimiter limiter;
    int keys[ConnectionLimiter::kPerAddress + 2] = {};
    for (int i = 0; i < ConnectionLimiter::kPerAddress; ++i) {
        limiter.opened(&keys[i], "10.0.0.1", 100 + i, 0);
        limiter.headerArrived(&keys[i]);
    }
    // Every one busy (or a header that never ends): refused.
    EXPECT_FALSE(limiter.admit("10.0.0.1", noClose));
    // Two served a request and wait, idle, for the next: the longer idle goes.
    limiter.requestEnded(&keys[5], 300);
    limiter.requestEnded(&keys[2], 200);
    std::vector<int> closed;
    auto note = [&](int fd) { closed.push_back(fd); };
    EXPECT_TRUE(limiter.admit("10.0.0.1", note));
    EXPECT_EQ(closed, std::vector<int> { 102 });
    limiter.opened(&keys[8], "10.0.0.1", 108, 400);
    EXPECT_TRUE(limiter.admit("10.0.0.1", note));
    EXPECT_EQ(closed, (std::vector<int> { 102, 105 }));
    limiter.opened(&keys[9], "10.0.0.1", 109, 400);
    EXPECT_FALSE(limiter.admit("10.0.0.1", note)) << "none idle is left";
    limiter.closed(&keys[2]);
    limiter.closed(&keys[5]);
    EXPECT_EQ(limiter.connectionsOf("10.0.0.1"), ConnectionLimiter::kPerAddress);
}

TEST(ConnectionLimiter, a_header_is_due_ten_seconds_after_the_connection_however_it_trickles)
{
    ConnectionLimiter limiter;
    int slow = 0, whole = 0, kept = 0;
    limiter.opened(&slow, "10.0.0.1", 11, 1000);
    limiter.opened(&whole, "10.0.0.1", 12, 1000);
    limiter.opened(&kept, "10.0.0.2", 13, 1000);
    limiter.headerArrived(&whole);
    limiter.headerArrived(&kept);
    limiter.requestEnded(&kept, 8000); // kept alive: its next header is due from here
    std::vector<int> closed;
    auto note = [&](int fd) { closed.push_back(fd); };
    limiter.closeOverdue(10999, note);
    EXPECT_TRUE(closed.empty());
    limiter.closeOverdue(11000, note);
    EXPECT_EQ(closed, std::vector<int> { 11 });
    limiter.closeOverdue(12000, note);
    EXPECT_EQ(closed, std::vector<int> { 11 }) << "closed once";
    limiter.closeOverdue(18000, note);
    EXPECT_EQ(closed, (std::vector<int> { 11, 13 }));
}

TEST(WorkQueue, runs_every_job_taken_also_those_queued_at_stop_and_refuses_past_its_bound)
{
    std::atomic<int> done { 0 };
    std::atomic<bool> release { false };
    WorkQueue queue(2, 4);
    int taken = 0;
    for (int i = 0; i < 10; ++i)
        taken += queue.post([&] {
            while (!release)
                std::this_thread::yield();
            ++done;
        });
    // Two running (or about to), four waiting at most.
    EXPECT_GE(taken, 4);
    EXPECT_LE(taken, 6);
    release = true;
    queue.stop();
    EXPECT_EQ(done, taken);
    EXPECT_FALSE(queue.post([] {}));
}
