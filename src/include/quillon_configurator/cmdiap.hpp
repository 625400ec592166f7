#pragma once
// The commands of the old bootloader: connect_iap finds and opens it, iap_start hands it a raw
// image and erases the flash, iap_flush writes and verifies the image chunk by chunk and tells
// the main window how far it got with the event "iap_process" [bytes done, pass].

#include <hidapi/hidapi.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "hid_iap/iap.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/events.hpp"

namespace quillon_configurator::cmdiap {

inline constexpr std::uint16_t kVendorId = 0x5D3E;
inline constexpr std::uint16_t kOldBootloaderProductId = 0xFE08;
inline constexpr std::string_view kIapProcessEvent = "iap_process";
inline constexpr std::string_view kLogTarget = "quillon_configurator::cmdiap";

using IapClient = hid_iap::iap::IAP<device::HidDevice>;

/// The old-bootloader slot: held by a command for its whole run.
struct IapSlot {
    std::mutex mutex;
    std::optional<IapClient> client;
};

/// The enumeration entries of old bootloaders (vendor 0x5D3E, product 0xFE08), in list order,
/// as device name "Quillon", firmware version "IAP", no serial number. Nothing is opened.
std::vector<device::DeviceInfoExtened> iap_device_filter(const hid_device_info* list);

/// Opens the first old bootloader of a fresh enumeration and puts a new client for it into the
/// slot, closing the one it replaces. `DeviceNotFound` when there is none or it does not open.
error::Result<void> connect_iap(IapSlot& slot, hid_iap::iap::Timing timing = {});

/// 0 for an image the bootloader cannot take (512 bytes or fewer, longer than 64 KiB, or
/// without 73 00 10 00 at offset 52), without touching the slot; else erases the device and
/// answers the image length. `DeviceDisconnected` for an empty slot, `Iap` for a refusal.
error::Result<std::size_t> iap_start(IapSlot& slot, std::vector<std::uint8_t> data);

/// Writes every chunk, then verifies every chunk, then ends the transfer; after each chunk
/// pauses (the client's chunk pause) and sends "iap_process" [offset, pass] at once. Idle: sends
/// nothing and answers null. A failed chunk answers `Iap` and leaves the client Idle. An event
/// the sink cannot send is a broken invariant (std::logic_error).
error::Result<void> iap_flush(IapSlot& slot, events::EventSink& events);

}  // namespace quillon_configurator::cmdiap
