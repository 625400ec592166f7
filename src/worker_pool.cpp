#include "quillon_configurator/worker_pool.hpp"

#include <algorithm>
#include <utility>

namespace quillon_configurator {

WorkerPool::WorkerPool(Options options) : options_(options) {
    options_.max_threads = std::max<std::size_t>(options_.max_threads, 1);
    options_.core_threads = std::min(options_.core_threads, options_.max_threads);
    if (!options_.start_thread) {
        options_.start_thread = [](std::function<void()> body) {
            return std::thread(std::move(body));
        };
    }
}

WorkerPool::~WorkerPool() {
    std::list<std::thread> all;
    {
        std::unique_lock lock(m_);
        stopping_ = true;
        all.splice(all.end(), threads_);
        all.splice(all.end(), ended_);
    }
    work_.notify_all();
    for (std::thread& t : all)
        t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    std::unique_lock lock(m_);
    reap(lock);
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_release);
    // A thread that has just finished a task looks for the next one for a moment before it
    // sleeps: one call after the other then costs no wake-up.
    if (spinning_ >= tasks_.size()) return;
    if (idle_ + spinning_ >= tasks_.size()) {
        lock.unlock();
        work_.notify_one();
        return;
    }
    if (threads_.size() < options_.max_threads) {
        // The thread reaches its own list node only under the lock, after emplace has returned.
        threads_.emplace_back();
        const auto self = std::prev(threads_.end());
        try {
            *self = options_.start_thread([this, self] { run(self); });
        } catch (...) {
            // No thread: neither an entry that could never be joined nor a task that would
            // run later, behind the caller's back, stays.
            threads_.erase(self);
            tasks_.pop_back();
            queued_.store(tasks_.size(), std::memory_order_release);
            throw;
        }
        return;
    }
    // Every thread is busy: the task waits for the first one that frees up.
}

std::size_t WorkerPool::thread_count() const {
    const std::lock_guard lock(m_);
    return threads_.size();
}

void WorkerPool::reap(std::unique_lock<std::mutex>& lock) {
    if (ended_.empty()) return;
    std::list<std::thread> done;
    done.swap(ended_);
    lock.unlock();
    for (std::thread& t : done)
        t.join();
    lock.lock();
}

void WorkerPool::run(std::list<std::thread>::iterator self) {
    std::unique_lock lock(m_);
    for (;;) {
        if (tasks_.empty() && !stopping_ && options_.spin.count() > 0) {
            ++spinning_;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + options_.spin;
            while (queued_.load(std::memory_order_acquire) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            lock.lock();
            --spinning_;
        }
        if (tasks_.empty()) {
            if (stopping_) return;
            ++idle_;
            const bool woken = work_.wait_for(lock, options_.idle_timeout,
                                              [&] { return !tasks_.empty() || stopping_; });
            --idle_;
            if (!woken && threads_.size() > options_.core_threads) {
                // Retire: hand the thread object over for joining; it ends right after.
                ended_.splice(ended_.end(), threads_, self);
                return;
            }
            continue;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        queued_.store(tasks_.size(), std::memory_order_release);
        lock.unlock();
        task();
        task = nullptr;  // captured state is released outside the lock
        lock.lock();
    }
}

void SerialQueue::submit(std::function<void()> task) {
    // Held over the pool's submit, which never blocks: a concurrent submit must neither start
    // a second drain nor count on one that failed to start.
    const std::lock_guard lock(m_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    try {
        pool_.submit([this] { drain(); });
    } catch (...) {
        tasks_.pop_back();  // the queue was empty while no drain ran
        throw;
    }
    running_ = true;
}

void SerialQueue::drain() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(m_);
            if (tasks_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace quillon_configurator
