// The V3 conversions between the interface form and the device form: percentages doubled and
// halved, the debounce time multiplied and divided by 8.

#include <optional>
#include <utility>

#include "quillonv3/cbor.hpp"
#include "quillonv3/config.hpp"

namespace quillonv3 {

namespace {

using quillon::error::ConfigDataCheckFailed;

// The first value the device form cannot hold, in declared order.
std::optional<ConfigDataCheckFailed> beyond_device_range(const config::Device& device) {
    // Keys are checked in order, and each key's fields in the order press, release, dead_zone,
    // release_dead_zone; only the first value out of range is reported.
    for (const config::KeyConfig& key : device.keys) {
        const std::pair<std::string_view, std::uint8_t> percentages[] = {
            {"press_percentage", key.press_percentage},
            {"release_percentage", key.release_percentage},
            {"dead_zone", key.dead_zone},
            {"release_dead_zone", key.release_dead_zone},
        };
        for (const auto& [name, value] : percentages) {
            // 127 doubles to 254, which still fits a byte; 128 would double to 256 and wrap to 0
            // in the cast of doubled.
            if (value > cbor::kMaxPercentage) return ConfigDataCheckFailed{name, value};
        }
    }
    // 8191 ms is 65528 eighths; 8192 would be 65536 and wrap to 0 in 16 bits.
    if (device.jitters_elimination_time > cbor::kMaxDebounce) {
        return ConfigDataCheckFailed{"jitters_elimination_time", device.jitters_elimination_time};
    }
    return std::nullopt;
}

std::uint8_t doubled(std::uint8_t percentage) {
    // Exact only because try_from first refuses percentages above 127.
    return static_cast<std::uint8_t>(2 * percentage);
}

std::uint8_t halved(std::uint8_t stored) {
    // Rounds down, so an odd stored value such as 31 reads as 15 % and is written back as 30.
    return static_cast<std::uint8_t>(stored / 2);
}

}  // namespace

quillon::error::Result<cbor::Device> cbor::Device::try_from(const config::Device& device) {
    // The range test runs before anything is built, so a refused record yields no partial result.
    if (const auto refused = beyond_device_range(device)) return quillon::error::fail(*refused);
    Device out;
    for (std::size_t i = 0; i < config::kHallKeyCount; ++i) {
        const config::KeyConfig& key = device.keys[i];
        out.key_configs[i] =
            KeyRTConfig{doubled(key.press_percentage), doubled(key.release_percentage),
                        doubled(key.dead_zone), doubled(key.release_dead_zone), key.rt_enabled};
    }
    out.key_map = keymap::key_map_from_layer(device.layer);
    // Within range after the test above: 15 ms becomes 120.
    out.jitters_elimination_time = static_cast<std::uint16_t>(8 * device.jitters_elimination_time);
    out.high_reportrate = device.high_reportrate;
    out.key_proof = device.key_proof;
    out.auto_calibration = device.auto_calibration;
    out.hall_filter = device.hall_filter;
    out.max_brightness = device.max_brightness;
    out.led_color = larkspire::cbor::pack_color(device.led_color);
    // Sets both the slot count and the slots from the interface list.
    larkspire::cbor::pack_socd_pairs(device.socd_key_pairs, out.socd_pair_count, out.socd_pairs);
    out.led_mode = static_cast<std::uint8_t>(device.led_mode);
    out.sleep_timeout = device.sleep_timeout;
    return out;
}

quillon::error::Result<config::Device> config::Device::try_from(const cbor::Device& device) {
    // The pair count is tested first, so a record with too many pairs fails on that before a bad
    // led_mode is looked at.
    auto pairs = larkspire::cbor::unpack_socd_pairs(device.socd_pair_count, device.socd_pairs);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    // Tested before the cast, so the lighting mode below always names a declared effect.
    if (device.led_mode >= kLightingModeCount) {
        return quillon::error::fail(ConfigDataCheckFailed{"led_mode", device.led_mode});
    }
    Device out;
    for (std::size_t i = 0; i < kHallKeyCount; ++i) {
        const cbor::KeyRTConfig& key = device.key_configs[i];
        out.keys[i] =
            KeyConfig{halved(key.press_percentage), halved(key.release_percentage),
                      halved(key.dead_zone), halved(key.release_dead_zone), key.rt_enabled};
    }
    out.layer = keymap::layer_from_key_map(device.key_map);
    // Drops the remainder: 125 eighths reads as 15 ms and is written back as 120.
    out.jitters_elimination_time = static_cast<std::uint16_t>(device.jitters_elimination_time / 8);
    out.high_reportrate = device.high_reportrate;
    out.key_proof = device.key_proof;
    out.auto_calibration = device.auto_calibration;
    out.hall_filter = device.hall_filter;
    out.max_brightness = device.max_brightness;
    out.led_color = larkspire::cbor::unpack_color(device.led_color);
    out.socd_key_pairs = std::move(*pairs);
    out.led_mode = static_cast<LightingMode>(device.led_mode);
    out.sleep_timeout = device.sleep_timeout;
    return out;
}

}  // namespace quillonv3
