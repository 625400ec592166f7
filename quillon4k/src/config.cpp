/*
 * Turns device records read from the 4-key keypad into interface records and wraps the JSON
 * argument and TOML text codecs for them. Key conversion decodes each six-byte binding through a
 * key report and has no failing path. Light conversion first checks both effect numbers against
 * the twelve effects, then copies the rest and splits each packed colour into red, green and blue.
 * The JSON and TOML readers take their field names and order from the Describe lists in
 * config.hpp.
 */
#include "quillon4k/config.hpp"

#include "quillon/kbreport.hpp"
#include "quillon4k/cbor.hpp"

namespace quillon4k::config {

namespace {

using quillon::error::ConfigDataCheckFailed;
using quillon::kbreport::KbReport;

// Truncating casts take bits 16 to 23, 8 to 15 and 0 to 7, and the top byte is dropped. For
// example, 0xFF123456 and 0x00123456 both give {0x12, 0x34, 0x56}.
Rgb unpack(std::uint32_t color) {
    return Rgb{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
               static_cast<std::uint8_t>(color)};
}

}  // namespace

// Every path returns a value; the Result type gives it the same signature as Light::try_from.
quillon::error::Result<Key> Key::try_from(const cbor::Keyboard& device) {
    Key key;
    for (std::size_t i = 0; i < key.keys.size(); ++i) {
        const cbor::KeyRTConfig& from = device.key_configs[i];
        // The report is rebuilt from the stored bytes and read back as codes. The interface
        // therefore sees the report's reading of the bytes, not the raw bytes.
        key.keys[i] = KeyConfig{from.press_percentage, from.release_percentage, from.dead_zone,
                                KbReport::from_bytes(from.key_data).to_key_codes()};
    }
    key.jitters_elimination_time = device.jitters_elimination_time;
    key.continuous_report = device.continuous_report;
    key.kalman_filter = device.kalman_filter;
    key.enable_hs = device.enable_hs;
    return key;
}

quillon::error::Result<Light> Light::try_from(const cbor::Light& device) {
    // The checks run in order, so a record with both effects out of range reports lighting_mode.
    // Values from 12 to 255 are refused: 7 passes, while 12 fails with data 12.
    if (device.led_mode >= kLightingModeCount) {
        return quillon::error::fail(ConfigDataCheckFailed{"lighting_mode", device.led_mode});
    }
    if (device.led_mode_sleep >= kLightingModeCount) {
        return quillon::error::fail(
            ConfigDataCheckFailed{"lighting_mode_sleep", device.led_mode_sleep});
    }
    // The record is built only after both checks pass, so the two casts below always yield a named
    // enumerator.
    Light light;
    for (std::size_t i = 0; i < light.led_colors.size(); ++i) {
        light.led_colors[i] = unpack(device.led_colors[i]);
    }
    light.lighting_mode = static_cast<LightingMode>(device.led_mode);
    light.lighting_mode_sleep = static_cast<LightingMode>(device.led_mode_sleep);
    // The remaining numbers pass through unchanged, with no range check.
    light.max_brightness = device.max_brightness;
    light.sleep_time = device.sleep_time;
    light.rainbow_flow_speed = device.rainbow_flow_speed;
    light.color_change_rate = device.color_change_rate;
    light.is_flow_delay = device.is_flow_delay;
    light.rainbow_speed = device.rainbow_speed;
    light.breathing_speed = device.breathing_speed;
    light.max_keep_time = device.max_keep_time;
    light.min_keep_time = device.min_keep_time;
    light.breaths_before_color_switch = device.breaths_before_color_switch;
    light.rain_drop_speed = device.rain_drop_speed;
    light.random_rain_chance = device.random_rain_chance;
    light.tap_to_glow_speed = device.tap_to_glow_speed;
    light.max_lum_freeze_time = device.max_lum_freeze_time;
    light.change_color_when_pressed = device.change_color_when_pressed;
    light.random_color_mode = device.random_color_mode;
    light.speed_light_mode_speed = device.speed_light_mode_speed;
    light.attenuation_speed = device.attenuation_speed;
    light.increase_difficulty = device.increase_difficulty;
    light.low_speed_color = unpack(device.low_speed_color);
    light.high_speed_color = unpack(device.high_speed_color);
    return light;
}

std::expected<Key, std::string> read_key_argument(std::string_view command,
                                                  const nlohmann::json& args) {
    // Both readers take the record from the "config" member of the arguments, and the codec writes
    // the error text that names the command.
    return quillon::codec::json::read_argument<Key>(command, "config", args);
}

std::expected<Light, std::string> read_light_argument(std::string_view command,
                                                      const nlohmann::json& args) {
    return quillon::codec::json::read_argument<Light>(command, "config", args);
}

std::string write_raw_config(const Config& config) {
    return quillon::codec::toml::write(config);
}

std::expected<Config, quillon::codec::toml::Error> read_raw_config(std::string_view text) {
    return quillon::codec::toml::read<Config>(text);
}

}  // namespace quillon4k::config
