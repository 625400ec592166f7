/*
 * Converts the SE v2.1 keypad's device records into their interface form, and reads and writes the
 * interface form as command JSON and as configuration text. Key::try_from copies the numbers and
 * turns each six-byte key report into its codes, and it has no failing path. Light::try_from
 * refuses a lighting mode number at or past the effect count with ConfigDataCheckFailed before
 * building anything, then splits each packed colour into its parts. The argument and text readers
 * hand the work to the codec library and return its error unchanged.
 */
#include "quillonv21se/config.hpp"

#include "quillon/kbreport.hpp"
#include "quillonv21se/cbor.hpp"

namespace quillonv21se::config {

namespace {

using quillon::error::ConfigDataCheckFailed;
using quillon::kbreport::KbReport;

// Takes the low three bytes as red, green and blue and ignores the top one: 0xFF8000 gives {255,
// 128, 0} and 0xFFFFFFFF gives {255, 255, 255}.
Rgb unpack(std::uint32_t color) {
    return Rgb{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
               static_cast<std::uint8_t>(color)};
}

}  // namespace

quillon::error::Result<Key> Key::try_from(const cbor::Keyboard& device) {
    Key key;
    // Hall key i comes from device key i, and the device array is indexed by the interface array's
    // size.
    for (std::size_t i = 0; i < key.hall_keys.size(); ++i) {
        const cbor::KeyRTConfig& from = device.key_configs[i];
        key.hall_keys[i] =
            HallKeyConfig{from.press_percentage, from.release_percentage, from.dead_zone,
                          KbReport::from_bytes(from.key_data).to_key_codes()};
    }
    for (std::size_t i = 0; i < key.normal_keys.size(); ++i) {
        key.normal_keys[i].key_data =
            KbReport::from_bytes(device.side_btn_key_configs[i].key_data).to_key_codes();
    }
    key.jitters_elimination_time = device.jitters_elimination_time;
    key.continuous_report = device.continuous_report;
    key.kalman_filter = device.kalman_filter;
    return key;
}

quillon::error::Result<Light> Light::try_from(const cbor::Light& device) {
    // Runs before any field is copied, so a bad mode yields only the error and never a partial
    // record; the error carries the key lighting_mode and the raw number, for example 255 stays
    // 255.
    if (device.led_mode >= quillonv3::config::kLightingModeCount) {
        return quillon::error::fail(ConfigDataCheckFailed{"lighting_mode", device.led_mode});
    }
    Light light;
    for (std::size_t i = 0; i < light.led_colors.size(); ++i) {
        light.led_colors[i] = unpack(device.led_colors[i]);
    }
    // The cast depends on the check above, so every stored mode number is below
    // kLightingModeCount.
    light.lighting_mode = static_cast<LightingMode>(device.led_mode);
    light.max_brightness = device.max_brightness;
    light.sleep_time = device.sleep_time;
    return light;
}

// Reads the record from the member "config" of the command's arguments; a failure comes back as
// text naming that member and the command.
std::expected<Key, std::string> read_key_argument(std::string_view command,
                                                  const nlohmann::json& args) {
    return quillon::codec::json::read_argument<Key>(command, "config", args);
}

std::expected<Light, std::string> read_light_argument(std::string_view command,
                                                      const nlohmann::json& args) {
    return quillon::codec::json::read_argument<Light>(command, "config", args);
}

// Writes both sections, key then light, as TOML text; read_raw_config reads that text back into an
// equal Config.
std::string write_raw_config(const Config& config) {
    return quillon::codec::toml::write(config);
}

std::expected<Config, quillon::codec::toml::Error> read_raw_config(std::string_view text) {
    return quillon::codec::toml::read<Config>(text);
}

}  // namespace quillonv21se::config
