#pragma once
// The threads that run asynchronous commands.
//
// An asynchronous command may wait a long time on a device slot that another command holds
// (a device's exchange may take a second or more before it times out). With a fixed number of
// threads, a burst of commands waiting on one slot would occupy every thread and hold up
// commands for other devices that could run. So the pool grows: a task that finds no idle
// thread gets a new one, up to `max_threads`; threads beyond `core_threads` that stay idle for
// `idle_timeout` end. Only past `max_threads` running tasks do new tasks queue, and they are
// started in the order they were submitted.
//
//     quillon_configurator::WorkerPool pool;   // 4 core threads, up to 64
//     pool.submit([] { ... });                 // detached: nothing waits for it
//
// An exception escaping a task ends the process (std::terminate): wrap tasks that may throw.
// Destroying the pool runs the tasks still queued, then joins every thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace quillon_configurator {

class WorkerPool {
  public:
    struct Options {
        std::size_t core_threads = 4;
        std::size_t max_threads = 64;
        std::chrono::milliseconds idle_timeout{30'000};
    };

    WorkerPool() : WorkerPool(Options{}) {}
    explicit WorkerPool(Options options);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    /// Runs the task on a pool thread; never blocks the caller.
    void submit(std::function<void()> task);

    /// The number of threads alive now (for tests and diagnostics).
    std::size_t thread_count() const;

  private:
    void run(std::list<std::thread>::iterator self);
    void reap(std::unique_lock<std::mutex>& lock);

    Options options_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::list<std::thread> ended_;  // retired threads, joined by the next submit or the destructor
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace quillon_configurator
