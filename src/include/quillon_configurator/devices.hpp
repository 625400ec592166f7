#pragma once
// The device list, its refresh and the connection of a list entry.

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillon_configurator/cmdiap.hpp"
#include "quillon_configurator/device.hpp"
#include "quillon_configurator/firmware_update.hpp"
#include "quillon_configurator/state.hpp"

namespace quillon_configurator::devices {

inline constexpr std::uint16_t kVendorId = 0x5D3E;
inline constexpr std::uint16_t kProductId4k = 0xFE07;
inline constexpr std::uint16_t kProductId3k = 0xFE17;
inline constexpr std::uint16_t kProductIdV21se = 0xFB03;
inline constexpr std::uint16_t kProductIdV3 = 0xFB02;
inline constexpr std::uint16_t kProductIdTarn60 = 0xFB01;
inline constexpr std::uint16_t kProductIdIap = 0xFE08;
inline constexpr std::uint16_t kProductIdStudioIap = 0xFA00;

/// A studio bootloader's serial number split into the model it will start and the serial
/// number proper: the last four characters name the model ("FB01" the Tarn60, "FB02" the V3
/// keypad, anything else "Unknown"), the text before them is the serial number (empty for four
/// characters or fewer). The split falls between characters (of valid UTF-8, as the HID
/// library's strings are narrowed), never inside one.
struct StudioSerial {
    std::string device_name;
    std::string serial_number;
    bool operator==(const StudioSerial&) const = default;
};
StudioSerial split_studio_serial(std::string_view serial);

/// The studio bootloaders among the records, in order: not opened; firmware version "IAP",
/// name and serial number from the record's serial number (none when it has none).
std::vector<device::DeviceInfoExtened> studio_iap_device_filter(
    const std::vector<const hid_device_info*>& records);

/// The attached devices of the shared enumeration, grouped by kind in the order 4-key, SE v2,
/// V3, SE v2.1, keyboard (each probed: opened, pinged, asked its name and version), old
/// bootloader, studio bootloader (listed without being opened), in enumeration order within a
/// kind. Holds the HID context and the five family slots (in the order 4-key, SE v2, keyboard,
/// V3, SE v2.1) throughout, and drains the input of every connected driver at the end.
/// Never fails.
std::vector<device::DeviceInfoSerdi> device_list(state::HidContext& apiHandle,
                                                 state::DeviceHandle4k& deviceHandle4k,
                                                 state::DeviceHandle3k& deviceHandle3k,
                                                 state::DeviceHandleTarn60& deviceHandleTarn60,
                                                 state::DeviceHandleV3& deviceHandleV3,
                                                 state::DeviceHandleV21se& deviceHandleV21se);

/// Re-enumerates into the shared context (holding it); true when the attached interfaces
/// changed: another count, or a new record that matches no old one by path, by serial number,
/// or (without a serial number) by vendor and product id. Never fails.
bool refresh_devices(state::HidContext& apiHandle);

/// How long connect_device waits for the studio-bootloader slot while it holds the HID
/// context: a firmware update holds that slot for its whole run.
inline constexpr std::chrono::milliseconds kStudioSlotWait{2000};

/// Puts a new driver or bootloader client for the device of a list entry into the slot its
/// product id or name chooses, replacing what the slot held. The device is found in the shared
/// enumeration before anything is opened (by path; else by ids and serial number; else the first
/// record with its ids and interface number) and opened only when that record is the maker's
/// device of the slot's product id. False, every slot unchanged, when the name belongs to no
/// family, no such record is listed, the open fails, the opened device is no longer what its
/// record says, or the studio slot stays busy for `studio_wait`. Never fails.
bool connect_device(state::HidContext& apiHandle, state::DeviceHandleIap& deviceHandleIap,
                    state::DeviceHandle4k& deviceHandle4k, state::DeviceHandle3k& deviceHandle3k,
                    state::DeviceHandleTarn60& deviceHandleTarn60,
                    state::DeviceHandleV3& deviceHandleV3,
                    state::DeviceHandleV21se& deviceHandleV21se,
                    state::DeviceHandleSnlIap& deviceHandleSnlIap,
                    const device::DeviceInfoSerdi& deviceInfo,
                    std::chrono::milliseconds studio_wait = kStudioSlotWait);

}  // namespace quillon_configurator::devices
