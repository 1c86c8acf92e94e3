// The decode budget: pictures that fit decode at once; a large one waits
// for room, or for being alone; shutdown and a long wait end the wait.
#include "imaging/DecodeBudget.h"

#include "core/Globals.h"
#include "imaging/Image.h"
#include "tests/imaging/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using decode_budget::Reservation;
using imagetest::TempDir;
using namespace std::chrono_literals;

namespace {

class DecodeBudget : public ::testing::Test {
protected:
    // Room for 100 pixels keeps the sums easy to follow. The second value limits the wait in
    // seconds: set to 1 in the exit test, it makes a refusal take about a second.
    void SetUp() override { decode_budget::setBudgetForTesting(100, 5); }
    void TearDown() override
    {
        // The exit test can leave early through an ASSERT with the flag still set, so it is
        // cleared here; otherwise later tests would find their decodes refused.
        bExit = false;
        decode_budget::setBudgetForTesting(0);
    }
};

TEST_F(DecodeBudget, shares_that_fit_are_granted_at_once)
{
    Reservation a, b;
    EXPECT_TRUE(a.acquire(60));
    EXPECT_TRUE(b.acquire(40));
    EXPECT_EQ(decode_budget::pixelsInFlight(), 100);
    b.release();
    a.shrinkTo(10);
    EXPECT_EQ(decode_budget::pixelsInFlight(), 10);
    a.shrinkTo(50); // never grows
    EXPECT_EQ(a.pixels(), 10);
    {
        // The move takes over the last 10 pixels and leaves a with 0, so they are given back once,
        // when moved goes out of scope.
        Reservation moved = std::move(a);
        EXPECT_EQ(a.pixels(), 0);
    }
    EXPECT_EQ(decode_budget::pixelsInFlight(), 0);
}

TEST_F(DecodeBudget, a_share_that_does_not_fit_waits_for_room)
{
    Reservation held;
    ASSERT_TRUE(held.acquire(80));
    std::atomic<bool> granted { false };
    auto waiter = std::async(std::launch::async, [&] {
        // The share belongs to the waiting thread and is given back when the lambda returns.
        Reservation r;
        bool ok = r.acquire(50);
        granted = ok;
        return ok;
    });
    // 80 + 50 is over 100, so the waiter must still be blocked. 300 ms stays far below the 5
    // second limit, which would end the wait with a refusal.
    EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(granted);
    // This has to come before get(), which would otherwise block until the wait limit refuses the
    // share.
    held.release();
    EXPECT_TRUE(waiter.get());
}

TEST_F(DecodeBudget, a_share_larger_than_the_budget_goes_alone)
{
    Reservation big;
    // 500 can never fit into 100; it is granted because nothing else is held.
    EXPECT_TRUE(big.acquire(500));
    auto small = std::async(std::launch::async, [] {
        Reservation r;
        return r.acquire(1);
    });
    EXPECT_EQ(small.wait_for(300ms), std::future_status::timeout);
    big.release();
    EXPECT_TRUE(small.get());
}

TEST_F(DecodeBudget, exit_and_a_long_wait_end_the_wait)
{
    Reservation held;
    ASSERT_TRUE(held.acquire(100));
    auto waiter = std::async(std::launch::async, [] {
        Reservation r;
        return r.acquire(1);
    });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
    bExit = true;
    // 200 ms and 2 s together stay below the 5 second limit, so a ready result means that the flag
    // ended the wait.
    ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
    bExit = false;

    // held still has its 100 pixels, so the next request finds no room.
    decode_budget::setBudgetForTesting(100, 1);
    Reservation late;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(late.acquire(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(decode_budget::pixelsInFlight(), 100);
}

// A decoded picture holds its pixels until its full-size planes go.
TEST_F(DecodeBudget, a_decoded_picture_holds_its_pixels_until_made_smaller)
{
    decode_budget::setBudgetForTesting(0);
    TempDir dir;
    const std::string path = dir.file("pic.jpg");
    Bmp_Error_Code err = Bmp_Success;
    {
        Image made(64, 48, 90, 200, Image_Pattern_Grid, Image_Color_TrueColor, &err);
        ASSERT_EQ(err, Bmp_Success);
        made.SetName(path.c_str());
        ASSERT_EQ(made.Save(Image_Format_JPEG, &err), 0);
    }
    EXPECT_EQ(decode_budget::pixelsInFlight(), 0) << "made pictures are no decodes";
    auto image = std::make_unique<Image>(path.c_str(), &err);
    ASSERT_EQ(err, Bmp_Success);
    // 64 x 48 is 3072 pixels, counted once per pixel and not once per plane.
    EXPECT_EQ(decode_budget::pixelsInFlight(), 64 * 48);
    ASSERT_EQ(image->Resize(4, 4, &err), 0);
    EXPECT_EQ(decode_budget::pixelsInFlight(), 16);
    image.reset();
    EXPECT_EQ(decode_budget::pixelsInFlight(), 0);
}

} // namespace
