#pragma once
// The commands of the old bootloader: connect_iap finds and opens it, iap_start hands it a raw
// image and erases the flash, iap_flush writes and verifies the image chunk by chunk and tells
// the main window how far it got with the event "iap_process" [bytes done, pass].

#include <hidapi/hidapi.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hid_iap/iap.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/events.hpp"
#include "quillon_configurator/slot_of.hpp"

namespace quillon_configurator::cmdiap {

inline constexpr std::uint16_t kVendorId = 0x5D3E;
inline constexpr std::uint16_t kOldBootloaderProductId = 0xFE08;
inline constexpr std::string_view kIapProcessEvent = "iap_process";
inline constexpr std::string_view kLogTarget = "quillon_configurator::cmdiap";

using IapClient = hid_iap::iap::IAP<device::HidDevice>;

/// The enumeration entries of old bootloaders (vendor 0x5D3E, product 0xFE08), in list order,
/// as device name "Quillon", firmware version "IAP", no serial number. Nothing is opened.
std::vector<device::DeviceInfoExtened> iap_device_filter(const hid_device_info* list);

/// Opens the first old bootloader of a fresh enumeration (logging "连接失败，无法找到设备" and
/// answering `DeviceNotFound` when there is none or it does not open).
error::Result<IapClient> open_iap(hid_iap::iap::Timing timing = {});
/// Logs "固件更新", as a new client goes into the slot.
void log_connected();

/// Erases the device and starts the upload of the image; answers the image length.
error::Result<std::size_t> start(IapClient& client, std::vector<std::uint8_t> image);

/// Writes every chunk, then verifies every chunk, then ends the transfer; after each chunk
/// pauses (the client's chunk pause) and sends "iap_process" [offset, pass] at once. Idle: sends
/// nothing. A failed chunk answers `Iap` and leaves the client Idle. An event the sink cannot
/// send is a broken invariant (std::logic_error).
error::Result<void> flush(IapClient& client, events::EventSink& events);

// The commands, on the old-bootloader slot (any SlotOf<IapClient>), which each holds for its
// whole run.

/// connect_iap: opens the first old bootloader and puts a new client for it into the slot,
/// closing the one it replaces; the slot is locked only once the device is open.
template <SlotOf<IapClient> Slot>
error::Result<void> connect_iap(Slot& slot, hid_iap::iap::Timing timing = {}) {
    auto client = open_iap(timing);
    if (!client) return std::unexpected(client.error());
    auto locked = slot.lock();
    log_connected();
    locked->emplace(std::move(*client));
    return {};
}

/// iap_start: 0 for an image the bootloader cannot take (512 bytes or fewer, longer than 64 KiB,
/// or without 73 00 10 00 at offset 52), without touching the slot; `DeviceDisconnected` for an
/// empty slot; else erases the device and answers the image length (`Iap` for a refusal).
template <SlotOf<IapClient> Slot>
error::Result<std::size_t> iap_start(Slot& slot, std::vector<std::uint8_t> data) {
    if (!hid_iap::iap::accepts_image(data)) return 0;
    auto locked = slot.lock();
    if (!locked->has_value()) return std::unexpected(error::DeviceDisconnected{});
    return start(**locked, std::move(data));
}

/// iap_flush: `flush` on the slot's client; `DeviceDisconnected` for an empty slot.
template <SlotOf<IapClient> Slot>
error::Result<void> iap_flush(Slot& slot, events::EventSink& events) {
    auto locked = slot.lock();
    if (!locked->has_value()) return std::unexpected(error::DeviceDisconnected{});
    return flush(**locked, events);
}

}  // namespace quillon_configurator::cmdiap
