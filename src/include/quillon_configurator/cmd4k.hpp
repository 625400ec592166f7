#pragma once
// The commands of the 4-key keypad: each takes the family slot (`deviceHandle`) and the
// arguments the interface sends, already read into their records, and answers the value or
// the application error (an empty slot: DeviceDisconnected; a failing device operation:
// DeviceError). Log target "quillon_configurator::cmd4k".

#include <string>
#include <vector>

#include "quillon4k/config.hpp"
#include "quillon4k/quillon.hpp"
#include "quillon_configurator/commands/common.hpp"

namespace quillon_configurator::cmd4k {

using DeviceHandle = state::DeviceHandle4k;
using commands::DeviceInfoReply;
using commands::DeviceStatus;
using DebugValues = quillon4k::quillon::DebugValues;

/// Enumerates afresh, probes every interface and puts a driver for the first that passed into
/// the slot; false (the slot unchanged) when none passed or it could not be opened.
bool connect_4k(DeviceHandle& deviceHandle);
error::Result<DeviceInfoReply> get_device_info_4k(DeviceHandle& deviceHandle);
error::Result<DeviceStatus> get_device_status_4k(DeviceHandle& deviceHandle);

error::Result<quillon4k::config::Key> get_key_config_4k(DeviceHandle& deviceHandle);
/// Applies the configuration (kept in the driver); the device persists it only on save.
error::Result<void> set_key_config_4k(DeviceHandle& deviceHandle,
                                      const quillon4k::config::Key& config);
error::Result<void> save_key_config_4k(DeviceHandle& deviceHandle);
error::Result<quillon4k::config::Light> get_light_config_4k(DeviceHandle& deviceHandle);
error::Result<void> set_light_config_4k(DeviceHandle& deviceHandle,
                                        const quillon4k::config::Light& config);
error::Result<void> save_light_config_4k(DeviceHandle& deviceHandle);
/// Clears the hall calibration, the key and the light configuration, stopping at the first
/// failure.
error::Result<void> clear_config_4k(DeviceHandle& deviceHandle);
error::Result<void> calibration_key_4k(DeviceHandle& deviceHandle);
error::Result<void> reset_middle_point_4k(DeviceHandle& deviceHandle);
error::Result<void> reset_device_4k(DeviceHandle& deviceHandle);
error::Result<void> erase_firmware_4k(DeviceHandle& deviceHandle);
/// No slot, no device.
quillon4k::config::Key get_default_key_config_4k();
quillon4k::config::Light get_default_light_config_4k();
/// The live values (run as a task: blocks its worker while it waits for the slot).
error::Result<DebugValues> get_debug_value_4k(DeviceHandle& deviceHandle);

}  // namespace quillon_configurator::cmd4k
