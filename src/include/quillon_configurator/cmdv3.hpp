#pragma once
// The commands of the V3 keypad (seven hall keys 0 to 6 and one ordinary key 7): each takes the
// keypad's slot (`deviceHandle`) and the arguments the interface sends, already read, and
// answers the value or the application error (an empty slot: DeviceDisconnected; a failing
// device operation: DeviceError). Log target "quillon_configurator::cmdv3".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillon_configurator/commands/common.hpp"
#include "quillonv3/config.hpp"
#include "quillonv3/larkspire.hpp"

namespace quillon_configurator::cmdv3 {

using DeviceHandle = state::DeviceHandleV3;
using commands::DeviceInfoReply;
using commands::DeviceStatus;
using quillonv3::larkspire::HallConfig;
using quillonv3::larkspire::KeyRTStatus;
using quillonv3::larkspire::KeyState;
inline constexpr std::size_t kHallKeys = quillonv3::larkspire::kHallKeys;
inline constexpr std::size_t kKeys = quillonv3::larkspire::kKeys;

/// Enumerates afresh, probes every interface and puts a driver for the first V3 keypad that
/// passed into the slot; false (the slot unchanged) when none passed or it could not be opened.
bool connect_v3(DeviceHandle& deviceHandle);
error::Result<DeviceInfoReply> get_device_info_v3(DeviceHandle& deviceHandle);
error::Result<DeviceStatus> get_device_status_v3(DeviceHandle& deviceHandle);

/// Reads the configuration into the driver's cache and answers it range-tested (run as a task).
error::Result<quillonv3::config::Device> get_key_config_v3(DeviceHandle& deviceHandle);
/// Converts the configuration, keeps it in the driver and sends it; it persists only on save.
error::Result<void> set_key_config_v3(DeviceHandle& deviceHandle,
                                      const quillonv3::config::Device& config);
error::Result<void> save_key_config_v3(DeviceHandle& deviceHandle);
/// Clears the hall calibration, then the key configuration, stopping at the first failure.
error::Result<void> clear_config_v3(DeviceHandle& deviceHandle);
/// No slot, no device.
quillonv3::config::Device get_default_key_config_v3();
/// The request carries the bytes given (the UTF-8 bytes of a string argument), or none.
error::Result<void> calibration_key_v3(DeviceHandle& deviceHandle,
                                       const std::optional<std::vector<std::uint8_t>>& keyIndexs);
error::Result<void> reset_device_v3(DeviceHandle& deviceHandle);
error::Result<void> erase_firmware_v3(DeviceHandle& deviceHandle);

// Run as tasks.
error::Result<std::array<bool, kHallKeys>> get_key_calibrate_status_v3(DeviceHandle& deviceHandle);
error::Result<std::array<HallConfig, kHallKeys>> get_hall_config_v3(DeviceHandle& deviceHandle);
/// Part 0: the seven hall keys, then the ordinary key.
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_v3(DeviceHandle& deviceHandle);
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_part_v3(DeviceHandle& deviceHandle,
                                                                  std::uint8_t index);
error::Result<std::array<KeyState, kKeys>> get_keystates_v3(DeviceHandle& deviceHandle);
error::Result<std::array<std::uint16_t, kHallKeys>> get_keyvalues_v3(DeviceHandle& deviceHandle);

}  // namespace quillon_configurator::cmdv3
