#pragma once
// The shared state the device commands work on: one slot per model family and per bootloader,
// each a lock around an optional connected driver, and the shared HID context with its last
// enumeration. main() creates them empty (the context enumerated once) and registers them; the
// commands take them as state arguments.
//
// Lock order, kept by every command: the HID context before any slot; several family slots in
// the order 4-key, SE v2, keyboard, V3, SE v2.1.

#include <hidapi/hidapi.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "larkspire/larkspire.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon4k/quillon.hpp"
#include "quillon_configurator/cmdiap.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/fair_mutex.hpp"
#include "quillon_configurator/firmware_update.hpp"
#include "quillonv21se/quillon.hpp"
#include "quillonv3/larkspire.hpp"

namespace quillon_configurator::state {

/// The lock of a family slot: blocks the calling thread until free.
using SlotMutex = std::mutex;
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

    /// The lock, when it is free now.
    std::optional<Locked<Value, Mutex>> try_lock() {
        std::unique_lock<Mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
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
/// The old bootloader's slot (`iapDevice` in its own commands).
using DeviceHandleIap = Slot<cmdiap::IapClient>;
/// The studio bootloader's slot (`device` in the firmware update), held for a whole update.
using DeviceHandleSnlIap = Slot<StudioClient, FairMutex>;

}  // namespace quillon_configurator::state
