#pragma once
// The commands of the Tarn60 keyboard: each takes the keyboard's slot (`deviceHandle`) and the
// arguments the interface sends, already read, and answers the value or the application error
// (an empty slot: DeviceDisconnected; a failing device operation: DeviceError). The lists
// answer one element per key, 64 of them. Log target "quillon_configurator::cmdkbd".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "larkspire/config.hpp"
#include "larkspire/larkspire.hpp"
#include "quillon_configurator/commands/common.hpp"

namespace quillon_configurator::cmdkbd {

using DeviceHandle = state::DeviceHandleTarn60;
using commands::DeviceInfoReply;
using commands::DeviceStatus;
using larkspire::larkspire::HallConfig;
using larkspire::larkspire::KeyRTStatus;
using larkspire::larkspire::KeyState;
inline constexpr std::size_t kKeys = larkspire::larkspire::kKeys;

/// Enumerates afresh, probes every interface and puts a driver for the first keyboard that
/// passed into the slot; false (the slot unchanged) when none passed or it could not be opened.
bool connect_kb(DeviceHandle& deviceHandle);
error::Result<DeviceInfoReply> get_device_info_kb(DeviceHandle& deviceHandle);
error::Result<DeviceStatus> get_device_status_kb(DeviceHandle& deviceHandle);

/// Run as a task.
error::Result<larkspire::config::Device> get_key_config_kb(DeviceHandle& deviceHandle);
/// Sends the configuration in the form the keyboard's firmware keeps; it persists only on save.
error::Result<void> set_key_config_kb(DeviceHandle& deviceHandle,
                                      const larkspire::config::Device& config);
error::Result<void> save_key_config_kb(DeviceHandle& deviceHandle);
/// Clears the hall calibration, then the key configuration, stopping at the first failure.
error::Result<void> clear_config_kb(DeviceHandle& deviceHandle);
/// No slot, no device.
larkspire::config::Device get_default_key_config_kb();
/// The request carries the key indices, one byte each, in the order given.
error::Result<void> calibration_key_kb(DeviceHandle& deviceHandle,
                                       const std::vector<std::uint8_t>& keyIndexs);
error::Result<void> reset_device_kb(DeviceHandle& deviceHandle);
error::Result<void> erase_firmware_kb(DeviceHandle& deviceHandle);

// Run as tasks.
error::Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(DeviceHandle& deviceHandle);
error::Result<std::array<HallConfig, kKeys>> get_hall_config_kb(DeviceHandle& deviceHandle);
error::Result<std::array<KeyRTStatus, kKeys>> get_debug_value_kb(DeviceHandle& deviceHandle);
/// The eight keys of part `index` (keys 8 x index to 8 x index + 7).
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_part_kb(DeviceHandle& deviceHandle,
                                                                  std::uint8_t index);
error::Result<std::array<KeyState, kKeys>> get_keystates_kb(DeviceHandle& deviceHandle);
error::Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(DeviceHandle& deviceHandle);

}  // namespace quillon_configurator::cmdkbd
