/*
 * Exposes the v3 device's operations through commands::LarkspireCommands, with Family giving the
 * driver type, log target and probe. Unlike cmdkbd, the v3 driver keeps the key configuration in
 * its key_cache as a CBOR device. Reading loads into that cache and converts it to the config
 * type. Writing converts the config and stores it in the cache before sending.
 */
#include "quillon_configurator/cmdv3.hpp"

#include "quillon_configurator/commands/larkspire_family.hpp"
#include "quillon_configurator/probe.hpp"
#include "quillonv3/cbor.hpp"

namespace quillon_configurator::cmdv3 {
namespace {

struct Family {
    using Driver = DeviceHandle::Value::value_type;
    static constexpr std::string_view kLogTarget = "quillon_configurator::cmdv3";
    static constexpr auto probe = &probe::probe_v3;
};
using C = commands::LarkspireCommands<Family>;
using Driver = C::Driver;

}  // namespace

bool connect_v3(DeviceHandle& deviceHandle) {
    return C::connect(deviceHandle);
}
error::Result<DeviceInfoReply> get_device_info_v3(DeviceHandle& deviceHandle) {
    return C::get_device_info(deviceHandle);
}
error::Result<DeviceStatus> get_device_status_v3(DeviceHandle& deviceHandle) {
    return C::get_device_status(deviceHandle);
}

error::Result<quillonv3::config::Device> get_key_config_v3(DeviceHandle& deviceHandle) {
    return commands::family_command(
        deviceHandle, [](Driver& d) -> quillon::error::Result<quillonv3::config::Device> {
            // The load fills d.key_cache. An empty cache after a successful load is a broken
            // invariant, not a device error.
            if (auto r = d.load_key_config(); !r) return std::unexpected(r.error());
            if (!d.key_cache) commands::broken_invariant("参数错误");
            return quillonv3::config::Device::try_from(*d.key_cache);
        });
}
error::Result<void> set_key_config_v3(DeviceHandle& deviceHandle,
                                      const quillonv3::config::Device& config) {
    return commands::family_command(deviceHandle, [&](Driver& d) -> quillon::error::Result<void> {
        // Conversion happens first, so an unconvertible config leaves the cache untouched. Once
        // stored, the cache holds the new value even if the following send fails.
        auto device = quillonv3::cbor::Device::try_from(config);
        if (!device) return std::unexpected(device.error());
        d.key_cache = std::move(*device);
        return d.set_key_config();
    });
}
error::Result<void> save_key_config_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::save_key_config>(deviceHandle);
}
error::Result<void> clear_config_v3(DeviceHandle& deviceHandle) {
    return C::clear_config(deviceHandle);
}
quillonv3::config::Device get_default_key_config_v3() {
    // This uses the same default scheme as cmdkbd: a default-constructed CBOR device converted to
    // the config type.
    auto config = quillonv3::config::Device::try_from(quillonv3::cbor::Device{});
    if (!config) commands::broken_invariant("the default key configuration does not convert");
    return *config;
}
error::Result<void> calibration_key_v3(DeviceHandle& deviceHandle,
                                       const std::optional<std::vector<std::uint8_t>>& keyIndexs) {
    // A missing keyIndexs list is passed on as an empty span. The command table accepts the list
    // absent or null through optional_bytes.
    return C::calibration_key(deviceHandle, keyIndexs ? std::span<const std::uint8_t>(*keyIndexs)
                                                      : std::span<const std::uint8_t>());
}
error::Result<void> reset_device_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::reset_device>(deviceHandle);
}
error::Result<void> erase_firmware_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::erase_firmware>(deviceHandle);
}

// Calibration status, hall config and key values are sized by kHallKeys, while key states use
// kKeys.
error::Result<std::array<bool, kHallKeys>> get_key_calibrate_status_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_key_calibrate_status>(deviceHandle);
}
error::Result<std::array<HallConfig, kHallKeys>> get_hall_config_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_hall_config>(deviceHandle);
}
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_v3(DeviceHandle& deviceHandle) {
    // The full debug read is just part 0, the same eight statuses get_debug_value_part_v3 returns
    // for index 0.
    return C::get_debug_value_part(deviceHandle, 0);
}
error::Result<std::array<KeyRTStatus, 8>> get_debug_value_part_v3(DeviceHandle& deviceHandle,
                                                                  std::uint8_t index) {
    return C::get_debug_value_part(deviceHandle, index);
}
error::Result<std::array<KeyState, kKeys>> get_keystates_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_keystates>(deviceHandle);
}
error::Result<std::array<std::uint16_t, kHallKeys>> get_keyvalues_v3(DeviceHandle& deviceHandle) {
    return C::one<&Driver::get_keyvalues>(deviceHandle);
}

}  // namespace quillon_configurator::cmdv3
