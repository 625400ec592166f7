#pragma once
// A device slot for tests and benchmarks of the firmware commands: a mutex around an optional
// client, with the lock handle the commands take.

#include <mutex>
#include <optional>

template <class Client>
class TestSlot {
  public:
    class Locked {
      public:
        Locked(std::mutex& m, std::optional<Client>& value) : lock_(m), value_(&value) {}
        std::optional<Client>& operator*() const { return *value_; }
        std::optional<Client>* operator->() const { return value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        std::optional<Client>* value_;
    };

    Locked lock() { return {mutex_, client}; }
    /// Whether a command holds the slot now.
    bool held() {
        if (!mutex_.try_lock()) return true;
        mutex_.unlock();
        return false;
    }

    std::optional<Client> client;  // read by tests while no command runs

  private:
    std::mutex mutex_;
};
