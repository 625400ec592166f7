/*
 * Builds the interface records from device records and reads them from command JSON and raw TOML
 * text, along with the lighting-mode codec that both formats share. Key::try_from and
 * Light::try_from undo Keyboard::from and Light::from: bindings go back through KbReport to key
 * codes, and packed colors are split into bytes. Both argument readers share one template that
 * puts the command's prefix on every failure. The mode codec first requires an integer that fits a
 * byte, then one that names one of the four effects, so these two failures give different
 * messages.
 */
#include "quillon3k/config.hpp"

#include <fmt/format.h>

#include "quillon/kbreport.hpp"
#include "quillon3k/cbor.hpp"

namespace quillon3k::config {

namespace {

using quillon::error::ConfigDataCheckFailed;
using quillon::kbreport::KbReport;

// Only used to list the allowed values in the refusal text, which gives "expected one of: 0, 1, 2,
// 3".
constexpr std::array<std::uint8_t, kLightingModeCount> kLightingModes = {0, 1, 2, 3};

/// The record under the argument key `config`; every failure as the plain argument text.
template <class T>
std::expected<T, std::string> read_argument(std::string_view command, const nlohmann::json& args) {
    constexpr std::string_view key = "config";
    const auto refuse = [&](std::string_view text) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: {}", key, command, text));
    };
    // A binary value is checked first, so raw bytes get their own message and never reach the key
    // lookup.
    if (args.is_binary()) {
        return refuse(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", command,
            key));
    }
    // Only objects are searched; an array, number or null falls through to the missing-key text.
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (found == args.end()) {
        return refuse(fmt::format("command {} missing required key {}", command, key));
    }
    auto record = quillon::codec::json::read<T>(*found);
    // Codec errors such as "missing field `sleep_time`" are passed on unchanged after the prefix.
    if (!record) return refuse(record.error());
    return record;
}

// The top byte is ignored. Example: 0xFFFF0000 >> 16 truncates to 0xFF, >> 8 to 0x00, and the low
// byte is 0x00, giving Rgb{255, 0, 0}.
Rgb unpack(std::uint32_t color) {
    return Rgb{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
               static_cast<std::uint8_t>(color)};
}

}  // namespace

// Always returns a value; every byte pattern in a binding is accepted by to_key_codes here.
quillon::error::Result<Key> Key::try_from(const cbor::Keyboard& device) {
    Key key;
    for (std::size_t i = 0; i < key.keys.size(); ++i) {
        const cbor::KeyRTConfig& from = device.key_configs[i];
        key.keys[i] = KeyConfig{from.press_percentage, from.release_percentage, from.dead_zone,
                                KbReport::from_bytes(from.key_data).to_key_codes()};
    }
    key.side_btn = KbReport::from_bytes(device.side_btn_key_data).to_key_codes();
    key.jitters_elimination_time = device.jitters_elimination_time;
    key.continuous_report = device.continuous_report;
    key.kalman_filter = device.kalman_filter;
    return key;
}

quillon::error::Result<Light> Light::try_from(const cbor::Light& device) {
    // Checked before any field is copied, so a bad mode returns no partial Light; the failure
    // names the field and the raw byte.
    if (device.led_mode >= kLightingModeCount) {
        return quillon::error::fail(ConfigDataCheckFailed{"lighting_mode", device.led_mode});
    }
    Light light;
    for (std::size_t i = 0; i < light.led_colors.size(); ++i) {
        light.led_colors[i] = unpack(device.led_colors[i]);
    }
    light.lighting_mode = static_cast<LightingMode>(device.led_mode);
    light.max_brightness = device.max_brightness;
    light.sleep_time = device.sleep_time;
    return light;
}

std::expected<Key, std::string> read_key_argument(std::string_view command,
                                                  const nlohmann::json& args) {
    return read_argument<Key>(command, args);
}

std::expected<Light, std::string> read_light_argument(std::string_view command,
                                                      const nlohmann::json& args) {
    return read_argument<Light>(command, args);
}

std::string write_raw_config(const Config& config) {
    return quillon::codec::toml::write(config);
}

std::expected<Config, quillon::codec::toml::Error> read_raw_config(std::string_view text) {
    return quillon::codec::toml::read<Config>(text);
}

}  // namespace quillon3k::config

namespace quillon::codec {

using Mode = quillon3k::config::LightingMode;

bool Codec<Mode>::read_json(const json::Node& node, Mode& out, json::Reader& r) {
    std::uint8_t byte = 0;
    // The width check comes first, so 256 is refused as "expected u8" and only 4 to 255 reach the
    // effect check.
    if (!json::read_integer(node, byte, r)) return false;
    if (byte >= quillon3k::config::kLightingModeCount) {
        return r.custom(node, not_one_of(byte, quillon3k::config::kLightingModes));
    }
    out = static_cast<Mode>(byte);
    return true;
}

void Codec<Mode>::write_json(std::string& out, Mode value) {
    json::write_unsigned(out, static_cast<std::uint8_t>(value));
}

bool Codec<Mode>::read_toml(const ::toml::node& node, Mode& out, toml::Reader& r) {
    std::uint8_t byte = 0;
    // Same two steps as read_json, but failures go through r.fail so the TOML error carries the
    // key path.
    if (!toml::read_integer(node, byte, r)) return false;
    if (byte >= quillon3k::config::kLightingModeCount) {
        return r.fail(node, not_one_of(byte, quillon3k::config::kLightingModes));
    }
    out = static_cast<Mode>(byte);
    return true;
}

toml::Value Codec<Mode>::to_toml(Mode value) {
    return toml::Value::integer(static_cast<std::uint8_t>(value));
}

}  // namespace quillon::codec
