/*
 * Exposes the operations of the keyboard handled by the larkspire driver family as free functions.
 * Family supplies only the driver type, log target and probe to commands::LarkspireCommands.
 * Unlike the keypad families there are no separate key and light types: the whole configuration is
 * one larkspire::config::Device. Most wrappers pass a driver method to C::one. Calls that need an
 * argument either use a named member of C or wrap the driver in commands::family_command.
 */
#include "quillon_configurator/cmdkbd.hpp"

#include "larkspire/cbor.hpp"
#include "quillon_configurator/commands/larkspire_family.hpp"
#include "quillon_configurator/probe.hpp"

namespace quillon_configurator::cmdkbd {
namespace {

struct Family {
    using Driver = DeviceHandle::Value::value_type;
    static constexpr std::string_view kLogTarget = "quillon_configurator::cmdkbd";
    static constexpr auto probe = &probe::probe_kb;
};
using C = commands::LarkspireCommands<Family>;
using Driver = C::Driver;

}  // namespace

bool connect_kb(DeviceHandle& deviceHandle) {
    return C::connect(deviceHandle);
}
error::Result<DeviceInfoReply> get_device_info_kb(DeviceHandle& deviceHandle) {
    return C::get_device_info(deviceHandle);
}
error::Result<DeviceStatus> get_device_status_kb(DeviceHandle& deviceHandle) {
    return C::get_device_status(deviceHandle);
}

error::Result<larkspire::config::Device> get_key_config_kb(DeviceHandle& deviceHandle) {
    // C::one returns the driver method's result, which here is the whole device configuration.
    return C::one<&Driver::load_key_config>(deviceHandle);
}
error::Result<void> set_key_config_kb(DeviceHandle& deviceHandle,
                                      const larkspire::config::Device& config) {
    // set_key_config needs the config, which C::one cannot pass. The lambda therefore captures the
    // config by reference, and family_command runs it against the slot's driver.
    return commands::family_command(deviceHandle,
                                    [&](Driver& d) { return d.set_key_config(config); });
}
error::Result<void> save_key_config_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::save_key_config>(deviceHandle);
}
error::Result<void> clear_config_kb(DeviceHandle& deviceHandle) {
    return C::clear_config(deviceHandle);
}
larkspire::config::Device get_default_key_config_kb() {
    // The default is whatever a default-constructed CBOR device converts to. A failed conversion
    // means the two representations disagree, so it is handed to broken_invariant rather than
    // returned as an error.
    auto config = larkspire::config::Device::try_from(larkspire::cbor::Device{});
    if (!config) commands::broken_invariant("the default key configuration does not convert");
    return *config;
}
error::Result<void> calibration_key_kb(DeviceHandle& deviceHandle,
                                       const std::vector<std::uint8_t>& keyIndexs) {
    return C::calibration_key(deviceHandle, keyIndexs);
}
error::Result<void> reset_device_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::reset_device>(deviceHandle);
}
error::Result<void> erase_firmware_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::erase_firmware>(deviceHandle);
}

error::Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_key_calibrate_status>(deviceHandle);
}
error::Result<std::array<HallConfig, kKeys>> get_hall_config_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_hall_config>(deviceHandle);
}
error::Result<std::array<KeyRTStatus, kKeys>> get_debug_value_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_debug_value>(deviceHandle);
}
// Returns a block of eight statuses chosen by index, smaller than the kKeys-wide result of
// get_debug_value_kb.
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_part_kb(DeviceHandle& deviceHandle,
                                                                  std::uint8_t index) {
    return C::get_debug_value_part(deviceHandle, index);
}
error::Result<std::array<KeyState, kKeys>> get_keystates_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_keystates>(deviceHandle);
}
error::Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_keyvalues>(deviceHandle);
}

}  // namespace quillon_configurator::cmdkbd
