#pragma once
// The commands of the SE v2 3-key keypad: each takes the family slot (`deviceHandle`) and the
// arguments the interface sends, already read into their records, and answers the value or
// the application error (an empty slot: DeviceDisconnected; a failing device operation:
// DeviceError). Log target "quillon_configurator::cmd3k".

#include <string>
#include <vector>

#include "quillon3k/config.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon_configurator/commands/common.hpp"

namespace quillon_configurator::cmd3k {

using DeviceHandle = state::DeviceHandle3k;
using commands::DeviceInfoReply;
using commands::DeviceStatus;
using DebugValues = quillon3k::quillon::DebugValues3k;

/// Enumerates afresh, probes every interface and puts a driver for the first that passed into
/// the slot; false (the slot unchanged) when none passed or it could not be opened.
bool connect_3k(DeviceHandle& deviceHandle);
error::Result<DeviceInfoReply> get_device_info_3k(DeviceHandle& deviceHandle);
error::Result<DeviceStatus> get_device_status_3k(DeviceHandle& deviceHandle);

error::Result<quillon3k::config::Key> get_key_config_3k(DeviceHandle& deviceHandle);
/// Applies the configuration (kept in the driver); the device persists it only on save.
error::Result<void> set_key_config_3k(DeviceHandle& deviceHandle,
                                      const quillon3k::config::Key& config);
error::Result<void> save_key_config_3k(DeviceHandle& deviceHandle);
error::Result<quillon3k::config::Light> get_light_config_3k(DeviceHandle& deviceHandle);
error::Result<void> set_light_config_3k(DeviceHandle& deviceHandle,
                                        const quillon3k::config::Light& config);
error::Result<void> save_light_config_3k(DeviceHandle& deviceHandle);
/// Clears the hall calibration, the key and the light configuration, stopping at the first
/// failure.
error::Result<void> clear_config_3k(DeviceHandle& deviceHandle);
error::Result<void> calibration_key_3k(DeviceHandle& deviceHandle);
error::Result<void> reset_middle_point_3k(DeviceHandle& deviceHandle);
error::Result<void> reset_device_3k(DeviceHandle& deviceHandle);
error::Result<void> erase_firmware_3k(DeviceHandle& deviceHandle);
/// No slot, no device.
quillon3k::config::Key get_default_key_config_3k();
quillon3k::config::Light get_default_light_config_3k();
/// The live values (run as a task: blocks its worker while it waits for the slot).
error::Result<DebugValues> get_debug_value_3k(DeviceHandle& deviceHandle);

}  // namespace quillon_configurator::cmd3k
