#include "core/LockGuard.h"

#include "core/Globals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

#if !defined(NDEBUG)
// The rank of the innermost mutex this thread holds; 0: none.
thread_local int heldRank = 0;
thread_local const char* heldName = nullptr;

struct Ranked {
    const pthread_mutex_t* mutex;
    const char* name;
};

// In the lock order of Globals.h: rank = position + 1.
const Ranked kOrder[] = {
    { &mutexSavedCams, "mutexSavedCams" },
    { &mutexWallpaperProcessing, "mutexWallpaperProcessing" },
    { &mutexDesktop, "mutexDesktop" },
};

int rankOf(const pthread_mutex_t& mutex, const char** name)
{
    for (int i = 0; i < static_cast<int>(sizeof kOrder / sizeof kOrder[0]); ++i)
        if (kOrder[i].mutex == &mutex) {
            *name = kOrder[i].name;
            return i + 1;
        }
    return 0;
}
#endif

} // namespace

LockGuard::LockGuard(pthread_mutex_t& m)
    : LockGuard(m, nullptr)
{
}

LockGuard::LockGuard(pthread_mutex_t& m, bool (*giveUp)())
    : mutex(m)
    , outerRank(0)
{
#if !defined(NDEBUG)
    const char* name = nullptr;
    const int rank = rankOf(mutex, &name);
    if (rank != 0) {
        if (rank <= heldRank) {
            std::fprintf(stderr, "lock order violated: %s taken while holding %s\n", name, heldName);
            std::abort();
        }
        outerRank = heldRank;
        heldRank = rank;
        heldName = name;
    }
#endif
    if (!giveUp) {
        pthread_mutex_lock(&mutex);
        return;
    }
    for (;;) {
        timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100 * 1000 * 1000;
        if (until.tv_nsec >= 1000 * 1000 * 1000) {
            until.tv_nsec -= 1000 * 1000 * 1000;
            ++until.tv_sec;
        }
        int rc = pthread_mutex_timedlock(&mutex, &until);
        if (rc == 0)
            return;
        if (rc != ETIMEDOUT || giveUp())
            break;
    }
    m_locked = false;
#if !defined(NDEBUG)
    if (rankOf(mutex, &name) != 0) {
        heldRank = outerRank;
        heldName = outerRank > 0 ? kOrder[outerRank - 1].name : nullptr;
    }
#endif
}

LockGuard::~LockGuard()
{
    if (!m_locked)
        return;
    pthread_mutex_unlock(&mutex);
#if !defined(NDEBUG)
    const char* name = nullptr;
    if (rankOf(mutex, &name) != 0) {
        heldRank = outerRank;
        heldName = outerRank > 0 ? kOrder[outerRank - 1].name : nullptr;
    }
#endif
}
