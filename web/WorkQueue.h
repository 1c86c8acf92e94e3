// A few worker threads and a bounded queue of jobs for them: work that must
// not hold up the web server's own thread (thumbnails of large pictures)
// without a thread per request. Threads: any; stop() waits for every job
// posted, queued ones included, so no job is lost (a job resumes its
// connection).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkQueue {
public:
    WorkQueue(int threads, std::size_t maxWaiting);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False (the job not taken) when the queue is full or stopping.
    bool post(std::function<void()> job);
    // Runs what is queued, then ends the threads.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_maxWaiting;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
