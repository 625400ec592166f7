#pragma once
// A mutex that hands itself over in the order of arrival.
//
// std::mutex lets whichever thread wakes first take the lock, so a caller that unlocks and
// locks again in a loop (a poll of live values every 50 ms) can keep a waiting command out for
// as long as it likes. `FairMutex` serves waiters first come, first served: each `lock()` draws
// a ticket and waits until every earlier ticket has been served. The device slots and the HID
// context are held by commands that may wait a long time for each other; they use it so that
// every waiting command gets its turn.
//
// It meets the standard Lockable requirements, so it works with std::lock_guard,
// std::unique_lock and std::scoped_lock (which uses try_lock for several mutexes at once):
//
//     quillon_configurator::FairMutex hid_context_mutex;
//     std::lock_guard lock(hid_context_mutex);
//
// `Fair<T>` keeps a value that can only be reached while its mutex is held:
//
//     quillon_configurator::Fair<std::optional<Client>> studio_slot;
//     auto slot = studio_slot.lock();   // waits for its turn
//     if (!*slot) return error::DeviceDisconnected{};
//     (*slot)->write(...);              // the guard unlocks when it goes out of scope
//
// Not recursive: a thread that locks it twice waits for itself forever.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quillon_configurator {

class FairMutex {
  public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock() {
        std::unique_lock lock(m_);
        const std::uint64_t ticket = next_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
    }

    /// Takes the mutex only when it is free and nobody is waiting for it.
    bool try_lock() {
        const std::lock_guard lock(m_);
        if (next_ != serving_) return false;
        ++next_;
        return true;
    }

    void unlock() {
        {
            const std::lock_guard lock(m_);
            ++serving_;
        }
        // Every waiter checks whether the next ticket is its own.
        turn_.notify_all();
    }

    /// The number of threads waiting for their turn (for diagnostics and tests).
    std::size_t waiting() const {
        const std::lock_guard lock(m_);
        const std::uint64_t queued = next_ - serving_;
        return queued == 0 ? 0 : static_cast<std::size_t>(queued - 1);
    }

  private:
    mutable std::mutex m_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;     // the ticket the next lock() draws
    std::uint64_t serving_ = 0;  // the ticket that holds, or may take, the mutex
};

/// A value guarded by a FairMutex.
template <class T>
class Fair {
  public:
    class Guard {
      public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class Fair;
        Guard(FairMutex& m, T& value) : lock_(m), value_(&value) {}
        std::unique_lock<FairMutex> lock_;
        T* value_;
    };

    Fair() = default;
    explicit Fair(T value) : value_(std::move(value)) {}

    /// Waits for its turn and holds the mutex until the guard is dropped.
    Guard lock() { return Guard(mutex_, value_); }

  private:
    FairMutex mutex_;
    T value_{};
};

}  // namespace quillon_configurator
