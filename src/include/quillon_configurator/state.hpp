#pragma once
// The shared state the device commands work on: one slot per model family and per bootloader,
// each a lock around an optional connected driver, and the shared HID context with its last
// enumeration. main() creates them empty (the context enumerated once) and registers them; the
// commands take them as state arguments.
//
// Lock order, kept by every command: the HID context before any slot; several family slots in
// the order 4-key, SE v2, keyboard, V3, SE v2.1.

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "hid_iap/iap.hpp"
#include "larkspire/larkspire.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon4k/quillon.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/fair_mutex.hpp"
#include "quillon_configurator/slot_of.hpp"
#include "quillonv21se/quillon.hpp"
#include "quillonv3/larkspire.hpp"
#include "sorrel_studio_iap/iap.hpp"

namespace quillon_configurator::state {

/// The lock of a family slot: blocks the calling thread until its turn. Waiters are served in
/// the order they came, so a command waits for those that came before it, never for a poll
/// that keeps unlocking and locking again.
using SlotMutex = FairMutex;
/// The lock of the HID context, which commands may hold for long (a whole listing or
/// connection): waiters are served in the order they came.
using LongMutex = FairMutex;

/// Access to a locked value; the lock is held while this lives.
template <class T, class Mutex>
class Locked {
  public:
    Locked(std::unique_lock<Mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

  private:
    std::unique_lock<Mutex> lock_;
    T* value_;
};

/// A device slot: a lock around an optional driver or bootloader client. Empty at start; a
/// connect puts a new content in, dropping (and so closing) the one it replaces; nothing ever
/// empties it again.
template <class Content, class Mutex = SlotMutex>
class Slot {
  public:
    using Value = std::optional<Content>;

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    Locked<Value, Mutex> lock() { return {std::unique_lock<Mutex>(mutex_), content_}; }

    /// The lock, when it comes free within `wait` (polled every 10 ms); nothing otherwise.
    std::optional<Locked<Value, Mutex>> try_lock_for(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock<Mutex> lock(mutex_, std::defer_lock);
        while (!lock.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Locked<Value, Mutex>(std::move(lock), content_);
    }

  private:
    Mutex mutex_;
    Value content_;
};

/// One enumeration of the HID library: its records in the library's order. Owns the list.
class Enumeration {
  public:
    Enumeration() = default;
    /// Enumerates every attached HID interface; a failed enumeration is an empty list.
    static Enumeration all();

    Enumeration(Enumeration&& other) noexcept
        : head_(std::exchange(other.head_, nullptr)), records_(std::move(other.records_)) {}
    Enumeration& operator=(Enumeration&& other) noexcept;
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;
    ~Enumeration();

    const std::vector<const hid_device_info*>& records() const { return records_; }
    std::size_t size() const { return records_.size(); }

  private:
    explicit Enumeration(hid_device_info* head);

    hid_device_info* head_ = nullptr;
    std::vector<const hid_device_info*> records_;
};

/// The shared HID context (`apiHandle`): the library, initialised once, and its last
/// enumeration, which only refresh_devices renews.
class HidContext {
  public:
    /// Initialises the HID library and enumerates; throws std::runtime_error when the library
    /// cannot be initialised (a start-up failure).
    HidContext();
    HidContext(const HidContext&) = delete;
    HidContext& operator=(const HidContext&) = delete;

    Locked<Enumeration, LongMutex> lock() {
        return {std::unique_lock<LongMutex>(mutex_), enumeration_};
    }

  private:
    LongMutex mutex_;
    Enumeration enumeration_;
};

using device::HidDevice;

using DeviceHandle4k = Slot<quillon4k::quillon::Quillon<HidDevice>>;
using DeviceHandle3k = Slot<quillon3k::quillon::Quillon<HidDevice>>;
using DeviceHandleV21se = Slot<quillonv21se::quillon::Quillon<HidDevice>>;
using DeviceHandleV3 = Slot<quillonv3::larkspire::QuillonV3<HidDevice>>;
using DeviceHandleTarn60 = Slot<larkspire::larkspire::Larkspire<HidDevice>>;
/// The old bootloader's slot: held by each of its commands for the whole command.
using DeviceHandleIap = Slot<hid_iap::iap::IAP<HidDevice>>;
/// The studio bootloader's slot: held by a firmware update for its whole run, so other
/// commands wait for it in turn and connect_device waits for it only a bounded time.
using DeviceHandleSnlIap = Slot<sorrel_studio_iap::iap::SorrelStudioIAP<HidDevice>, LongMutex>;

static_assert(SlotOf<DeviceHandleIap, hid_iap::iap::IAP<HidDevice>>);
static_assert(SlotOf<DeviceHandleSnlIap, sorrel_studio_iap::iap::SorrelStudioIAP<HidDevice>>);

}  // namespace quillon_configurator::state
