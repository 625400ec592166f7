#pragma once
// The commands of the SE v2.1 keypad: each takes the family slot (`deviceHandle`) and the
// arguments the interface sends, already read into their records, and answers the value or
// the application error (an empty slot: DeviceDisconnected; a failing device operation:
// DeviceError). Log target "quillon_configurator::cmd21se".

#include <string>
#include <vector>

#include "quillon_configurator/commands/common.hpp"
#include "quillonv21se/config.hpp"
#include "quillonv21se/quillon.hpp"

namespace quillon_configurator::cmd21se {

using DeviceHandle = state::DeviceHandleV21se;
using commands::DeviceInfoReply;
using commands::DeviceStatus;
using DebugValues = quillonv21se::quillon::DebugValues21se;

/// Enumerates afresh, probes every interface and puts a driver for the first that passed into
/// the slot; false (the slot unchanged) when none passed or it could not be opened.
bool connect_21se(DeviceHandle& deviceHandle);
error::Result<DeviceInfoReply> get_device_info_21se(DeviceHandle& deviceHandle);
error::Result<DeviceStatus> get_device_status_21se(DeviceHandle& deviceHandle);

error::Result<quillonv21se::config::Key> get_key_config_21se(DeviceHandle& deviceHandle);
/// Applies the configuration (kept in the driver); the device persists it only on save.
error::Result<void> set_key_config_21se(DeviceHandle& deviceHandle,
                                        const quillonv21se::config::Key& config);
error::Result<void> save_key_config_21se(DeviceHandle& deviceHandle);
error::Result<quillonv21se::config::Light> get_light_config_21se(DeviceHandle& deviceHandle);
error::Result<void> set_light_config_21se(DeviceHandle& deviceHandle,
                                          const quillonv21se::config::Light& config);
error::Result<void> save_light_config_21se(DeviceHandle& deviceHandle);
/// Clears the hall calibration, the key and the light configuration, stopping at the first
/// failure.
error::Result<void> clear_config_21se(DeviceHandle& deviceHandle);
error::Result<void> calibration_key_21se(DeviceHandle& deviceHandle);
error::Result<void> reset_middle_point_21se(DeviceHandle& deviceHandle);
error::Result<void> reset_device_21se(DeviceHandle& deviceHandle);
error::Result<void> erase_firmware_21se(DeviceHandle& deviceHandle);
/// No slot, no device.
quillonv21se::config::Key get_default_key_config_21se();
quillonv21se::config::Light get_default_light_config_21se();
/// The live values (run as a task: blocks its worker while it waits for the slot).
error::Result<DebugValues> get_debug_value_21se(DeviceHandle& deviceHandle);

}  // namespace quillon_configurator::cmd21se
