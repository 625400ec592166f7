/*
 * Exposes the 21se keypad's device operations as free functions by instantiating the shared keypad
 * command template with this family's types. Family bundles the driver type held in a device
 * handle, the key and light configuration types, a log target and the probe function. C is the
 * template built from those traits, and each function below forwards to one member of C. The save,
 * calibration, middle-point reset, device reset and firmware erase wrappers pass the matching
 * driver method to C::one as a template argument.
 */
#include "quillon_configurator/cmd21se.hpp"

#include "quillon_configurator/commands/keypad_family.hpp"
#include "quillon_configurator/probe.hpp"

namespace quillon_configurator::cmd21se {
namespace {

// These are the traits the keypad template reads. Driver is the value type held by the handle, so
// C can name driver methods directly.
struct Family {
    using Driver = DeviceHandle::Value::value_type;
    using Key = quillonv21se::config::Key;
    using Light = quillonv21se::config::Light;
    static constexpr std::string_view kLogTarget = "quillon_configurator::cmd21se";
    static constexpr auto probe = &probe::probe_21se;
};
using C = commands::KeypadCommands<Family>;

}  // namespace

bool connect_21se(DeviceHandle& deviceHandle) {
    return C::connect(deviceHandle);
}
error::Result<DeviceInfoReply> get_device_info_21se(DeviceHandle& deviceHandle) {
    return C::get_device_info(deviceHandle);
}
error::Result<DeviceStatus> get_device_status_21se(DeviceHandle& deviceHandle) {
    return C::get_device_status(deviceHandle);
}

error::Result<quillonv21se::config::Key> get_key_config_21se(DeviceHandle& deviceHandle) {
    return C::get_key_config(deviceHandle);
}
error::Result<void> set_key_config_21se(DeviceHandle& deviceHandle,
                                        const quillonv21se::config::Key& config) {
    return C::set_key_config(deviceHandle, config);
}
error::Result<void> save_key_config_21se(DeviceHandle& deviceHandle) {
    // The driver method is bound at compile time, so another plain device action needs only one
    // more wrapper of this form.
    return C::one<&C::Driver::save_key_config>(deviceHandle);
}
error::Result<quillonv21se::config::Light> get_light_config_21se(DeviceHandle& deviceHandle) {
    return C::get_light_config(deviceHandle);
}
error::Result<void> set_light_config_21se(DeviceHandle& deviceHandle,
                                          const quillonv21se::config::Light& config) {
    return C::set_light_config(deviceHandle, config);
}
error::Result<void> save_light_config_21se(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::save_light_config>(deviceHandle);
}
error::Result<void> clear_config_21se(DeviceHandle& deviceHandle) {
    return C::clear_config(deviceHandle);
}
error::Result<void> calibration_key_21se(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::calibration_key>(deviceHandle);
}
error::Result<void> reset_middle_point_21se(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::reset_middle_point>(deviceHandle);
}
error::Result<void> reset_device_21se(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::reset_device>(deviceHandle);
}
error::Result<void> erase_firmware_21se(DeviceHandle& deviceHandle) {
    return C::one<&C::Driver::erase_firmware>(deviceHandle);
}
// This takes no handle because the defaults come from the template, not from a connected device.
quillonv21se::config::Key get_default_key_config_21se() {
    return C::default_key();
}
quillonv21se::config::Light get_default_light_config_21se() {
    return C::default_light();
}
error::Result<DebugValues> get_debug_value_21se(DeviceHandle& deviceHandle) {
    return C::get_debug_value(deviceHandle);
}

}  // namespace quillon_configurator::cmd21se
