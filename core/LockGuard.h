// Holds one of the process-wide mutexes of Globals.h for a scope:
//
//     LockGuard hold(mutexSavedCams);
//
// The mutexes are ranked in the lock order written in Globals.h
// (mutexSavedCams, then mutexWallpaperProcessing, then mutexDesktop). In
// debug builds (NDEBUG not defined) each thread tracks the rank it holds, and
// taking a mutex whose rank does not rise above it (a later one first, or the
// same one again) prints both names and aborts: the mistake shows on the
// first run that makes it, not in a rare deadlock. Other mutexes are held
// without a rank. Release builds only lock and unlock.
#pragma once

#include <pthread.h>

class LockGuard {
public:
    explicit LockGuard(pthread_mutex_t& mutex);
    // Waits for the mutex unless giveUp (asked every tenth of a second
    // while it waits) says to stop waiting: then locked() is false and the
    // mutex is not held. A null giveUp waits as the plain guard does.
    LockGuard(pthread_mutex_t& mutex, bool (*giveUp)());
    ~LockGuard();
    bool locked() const { return m_locked; }

    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    pthread_mutex_t& mutex;
    int outerRank; // the thread's rank before this guard (debug builds)
    bool m_locked = true;
};
