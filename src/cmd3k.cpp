/*
 * Gives the 3k keypad the same wrappers as the 21se. Family hands the 3k key and light
 * configuration types, the 3k probe and its own log target to commands::KeypadCommands, and each
 * function below forwards to the resulting C. Get and set calls go through C's named members.
 * Save, calibration, middle-point reset, device reset and firmware erase each pass one driver
 * method to C::one. Only the two default getters take no handle.
 */
#include "quillon_configurator/cmd3k.hpp"

#include "quillon_configurator/commands/keypad_family.hpp"
#include "quillon_configurator/probe.hpp"

namespace quillon_configurator::cmd3k {
namespace {

struct Family {
    using Driver = DeviceHandle::Value::value_type;
    using Key = quillon3k::config::Key;
    using Light = quillon3k::config::Light;
    static constexpr std::string_view kLogTarget = "quillon_configurator::cmd3k";
    // The probe is held as a constexpr function pointer, so the template can reach it without an
    // instance of Family.
    static constexpr auto probe = &probe::probe_3k;
};
using C = commands::KeypadCommands<Family>;

}  // namespace

bool connect_3k(DeviceHandle& deviceHandle) {
    return C::connect(deviceHandle);
}
error::Result<DeviceInfoReply> get_device_info_3k(DeviceHandle& deviceHandle) {
    return C::get_device_info(deviceHandle);
}
error::Result<DeviceStatus> get_device_status_3k(DeviceHandle& deviceHandle) {
    return C::get_device_status(deviceHandle);
}

error::Result<quillon3k::config::Key> get_key_config_3k(DeviceHandle& deviceHandle) {
    return C::get_key_config(deviceHandle);
}
error::Result<void> set_key_config_3k(DeviceHandle& deviceHandle,
                                      const quillon3k::config::Key& config) {
    return C::set_key_config(deviceHandle, config);
}
error::Result<void> save_key_config_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::save_key_config>(deviceHandle);
}
error::Result<quillon3k::config::Light> get_light_config_3k(DeviceHandle& deviceHandle) {
    return C::get_light_config(deviceHandle);
}
error::Result<void> set_light_config_3k(DeviceHandle& deviceHandle,
                                        const quillon3k::config::Light& config) {
    return C::set_light_config(deviceHandle, config);
}
error::Result<void> save_light_config_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::save_light_config>(deviceHandle);
}
error::Result<void> clear_config_3k(DeviceHandle& deviceHandle) {
    return C::clear_config(deviceHandle);
}
error::Result<void> calibration_key_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::calibration_key>(deviceHandle);
}
error::Result<void> reset_middle_point_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::reset_middle_point>(deviceHandle);
}
error::Result<void> reset_device_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::reset_device>(deviceHandle);
}
error::Result<void> erase_firmware_3k(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::erase_firmware>(deviceHandle);
}
// The configuration is returned by value with no error path, since no device is touched.
quillon3k::config::Key get_default_key_config_3k() {
    return C::default_key();
}
quillon3k::config::Light get_default_light_config_3k() {
    return C::default_light();
}
// The command table registers this wrapper with Run::Async; every other 3k command there is
// synchronous.
error::Result<DebugValues> get_debug_value_3k(DeviceHandle& deviceHandle) {
    return C::get_debug_value(deviceHandle);
}

}  // namespace quillon_configurator::cmd3k
