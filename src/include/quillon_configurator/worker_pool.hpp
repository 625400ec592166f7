#pragma once
// The threads that run asynchronous commands.
//
// An asynchronous command may wait a long time on a device slot that another command holds
// (a device's exchange may take a second or more before it times out). With a fixed number of
// threads, a burst of commands waiting on one slot would occupy every thread and hold up
// commands for other devices that could run. So the pool grows: a task that finds no idle
// thread gets a new one, up to `max_threads`; threads beyond `core_threads` that stay idle for
// `idle_timeout` end. Only past `max_threads` running tasks do new tasks queue, and they are
// started in the order they were submitted. With one thread at most, the pool runs its tasks
// one at a time in submission order: the dispatcher's command thread is such a pool.
//
// Growing is no help when every waiting task waits for the same thing: a device that stopped
// answering holds its slot for a whole time-out per command, and a hundred commands queued for
// it would take a hundred threads, then the pool's limit, and hold up everything else. Tasks
// that wait for one thing go through a `SerialQueue`, which runs them one after another, in
// submission order, on one pool thread at a time.
//
//     quillon_configurator::WorkerPool pool;   // 4 core threads, up to 64
//     pool.submit([] { ... });                 // detached: nothing waits for it
//     quillon_configurator::SerialQueue slot_queue(pool);
//     slot_queue.submit([] { ... });           // after the earlier tasks of slot_queue
//
// An exception escaping a task ends the process (std::terminate): wrap tasks that may throw.
// Destroying the pool runs the tasks still queued, then joins every thread.

#include <atomic>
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
        // How long a thread that ran out of tasks keeps looking for the next one before it
        // sleeps (0: not at all).
        std::chrono::microseconds spin{50};
        // Starts a thread running `body`; std::thread when empty. Tests use it to make a start
        // fail as it does when the system has no thread to give.
        std::function<std::thread(std::function<void()>)> start_thread{};
    };

    WorkerPool() : WorkerPool(Options{}) {}
    explicit WorkerPool(Options options);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    /// Runs the task on a pool thread; never blocks the caller. When the task needs a new
    /// thread and none can be started, throws std::system_error and drops the task: the pool
    /// is as it was before the call.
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
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), read without the lock while spinning
    std::size_t idle_ = 0;                // threads asleep, waiting for a task
    std::size_t spinning_ = 0;            // threads looking for a task before they sleep
    bool stopping_ = false;
};

/// Tasks that run one at a time, in submission order, on one thread of a pool: however many
/// are queued, they hold one thread between them. The queue must outlive the pool's tasks
/// (destroy the pool first).
class SerialQueue {
  public:
    explicit SerialQueue(WorkerPool& pool) : pool_(pool) {}
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    /// Queues the task after the earlier ones; never blocks the caller. Throws as
    /// WorkerPool::submit does when no thread can be started for the queue; the task is then
    /// dropped and the next submit tries again.
    void submit(std::function<void()> task);

  private:
    void drain();

    WorkerPool& pool_;
    std::mutex m_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // a pool task is draining the queue
};

}  // namespace quillon_configurator
