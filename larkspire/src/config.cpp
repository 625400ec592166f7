/*
 * Converts the records read from the keyboard back into the driver's configuration, the inverse of
 * the cbor from functions, and reads a configuration from a command's JSON arguments.
 */
#include "larkspire/config.hpp"

#include "larkspire/cbor.hpp"

namespace larkspire::config {

quillon::error::Result<Device> Device::try_from(const cbor::DeviceOld& device) {
    Device out;
    for (std::size_t i = 0; i < keymap::kKeyCount; ++i) {
        const cbor::KeyRTConfig& key = device.key_configs[i];
        out.keys[i] = KeyConfig{key.press_percentage, key.release_percentage, key.dead_zone,
                                key.release_dead_zone, key.rt_enabled};
    }
    keymap::Layers layers = keymap::unpack(device.key_map);
    out.normal_layer = layers.normal;
    out.fn_layer = layers.fn;
    out.jitters_elimination_time = device.jitters_elimination_time;
    out.high_reportrate = device.high_reportrate;
    out.key_proof = device.key_proof;
    out.auto_calibration = device.auto_calibration;
    out.hall_filter = device.hall_filter;
    out.max_brightness = device.max_brightness;
    out.led_color = cbor::unpack_color(device.led_color);
    return out;
}

quillon::error::Result<Device> Device::try_from(const cbor::Device& device) {
    // The SOCD count is tested first, so an out-of-range count fails before any other field is
    // converted.
    auto pairs = cbor::unpack_socd_pairs(device.socd_pair_count, device.socd_pairs);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    // The older-form conversion shown always returns a value, so dereferencing out on the next
    // line is on a held Device.
    auto out = try_from(static_cast<const cbor::DeviceOld&>(device));
    out->socd_key_pairs = std::move(*pairs);
    return out;
}

// Reads the Device from the config argument of the given command; failures come back as text
// rather than as a quillon error.
std::expected<Device, std::string> read_device_argument(std::string_view command,
                                                        const nlohmann::json& args) {
    return quillon::codec::json::read_argument<Device>(command, "config", args);
}

}  // namespace larkspire::config
