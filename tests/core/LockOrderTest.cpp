// LockGuard holds its mutex for the scope and, as built for debug (this test
// compiles core/LockGuard.cpp without NDEBUG whatever the build type),
// aborts when a thread takes the mutexes of Globals.h against their order.
#include "core/Globals.h"
#include "core/LockGuard.h"

#include "tests/support/Emulation.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

bool isFree(pthread_mutex_t& mutex)
{
    if (pthread_mutex_trylock(&mutex) != 0) return false;
    pthread_mutex_unlock(&mutex);
    return true;
}

} // namespace

TEST(LockGuard, holds_for_the_scope_only)
{
    {
        LockGuard hold(mutexDesktop);
        std::thread other([] { EXPECT_FALSE(isFree(mutexDesktop)); });
        other.join();
    }
    EXPECT_TRUE(isFree(mutexDesktop));
}

TEST(LockGuard, documented_order_may_nest)
{
    LockGuard saved(mutexSavedCams);
    LockGuard composing(mutexWallpaperProcessing);
    LockGuard showing(mutexDesktop);
}

// After a release the thread's rank falls back: a later download step may
// take an earlier mutex again.
TEST(LockGuard, released_mutex_no_longer_counts)
{
    {
        LockGuard showing(mutexDesktop);
    }
    LockGuard saved(mutexSavedCams);
    {
        LockGuard composing(mutexWallpaperProcessing);
    }
    LockGuard showing(mutexDesktop);
}

// The rank belongs to the thread that holds the mutex.
TEST(LockGuard, other_threads_keep_their_own_order)
{
    LockGuard showing(mutexDesktop);
    std::thread other([] { LockGuard saved(mutexSavedCams); });
    other.join();
}

TEST(LockGuardDeathTest, wrong_order_aborts_naming_both)
{
    GTEST_FLAG_SET(death_test_style, test_emulation::deathTestStyle());
    const struct {
        pthread_mutex_t* held;
        pthread_mutex_t* taken;
        const char* message;
    } cases[] = {
        { &mutexDesktop, &mutexSavedCams, "mutexSavedCams taken while holding mutexDesktop" },
        { &mutexDesktop, &mutexWallpaperProcessing,
          "mutexWallpaperProcessing taken while holding mutexDesktop" },
        { &mutexWallpaperProcessing, &mutexSavedCams,
          "mutexSavedCams taken while holding mutexWallpaperProcessing" },
        // Taking a held mutex again would deadlock: caught first.
        { &mutexSavedCams, &mutexSavedCams, "mutexSavedCams taken while holding mutexSavedCams" },
    };
    for (const auto& c : cases)
        EXPECT_DEATH(
            {
                LockGuard first(*c.held);
                LockGuard second(*c.taken);
            },
            c.message);
}

// A wrong order inside an allowed nest still names the innermost holder.
TEST(LockGuardDeathTest, innermost_holder_is_named)
{
    GTEST_FLAG_SET(death_test_style, test_emulation::deathTestStyle());
    EXPECT_DEATH(
        {
            LockGuard saved(mutexSavedCams);
            LockGuard showing(mutexDesktop);
            LockGuard composing(mutexWallpaperProcessing);
        },
        "mutexWallpaperProcessing taken while holding mutexDesktop");
}
