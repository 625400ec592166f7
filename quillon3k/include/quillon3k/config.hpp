#pragma once
// Interface form of the SE v2 keypad's records: what the commands take and return as JSON and
// what the raw configuration text holds. The device form is in quillon3k/cbor.hpp.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillon/keycode.hpp"
#include "quillon/rgb.hpp"

namespace quillon3k::cbor {
struct Keyboard;
struct Light;
}  // namespace quillon3k::cbor

namespace quillon3k::config {

using quillon::keycode::KeyCode;
using quillon::rgb::Rgb;

/// Lighting effect: one byte, 0 to 3. The interface sends Solid for on and Off for off.
enum class LightingMode : std::uint8_t {
    Off = 0,
    Calibration = 1,
    Error = 2,
    Solid = 3,
};
inline constexpr std::uint8_t kLightingModeCount = 4;

/// One hall key.
struct KeyConfig {
    std::uint8_t press_percentage = 0;
    std::uint8_t release_percentage = 0;
    std::uint8_t dead_zone = 0;
    /// The key combination; `None` marks an empty place.
    std::array<KeyCode, 6> key_data{};

    bool operator==(const KeyConfig&) const = default;
};

struct Key {
    std::array<KeyConfig, 3> keys{};
    /// The side button's key combination.
    std::array<KeyCode, 6> side_btn{};
    /// Debounce time in whole milliseconds.
    std::uint16_t jitters_elimination_time = 0;
    bool continuous_report = false;
    bool kalman_filter = false;

    /// Never fails.
    static quillon::error::Result<Key> try_from(const cbor::Keyboard& device);

    bool operator==(const Key&) const = default;
};

struct Light {
    std::array<Rgb, 3> led_colors{};
    LightingMode lighting_mode = LightingMode::Off;
    std::uint8_t max_brightness = 0;
    std::uint16_t sleep_time = 0;

    /// Fails with ConfigDataCheckFailed when the effect number names no effect.
    static quillon::error::Result<Light> try_from(const cbor::Light& device);

    bool operator==(const Light&) const = default;
};

/// The raw configuration: both records, as the developer mode edits them as TOML text.
struct Config {
    Key key;
    Light light;

    bool operator==(const Config&) const = default;
};

/// Reads the record from the argument `config` of a command's arguments. A failure is the
/// plain text the command answers instead of running, such as "invalid args `config` for
/// command `set_light_config_3k`: missing field `sleep_time`". Arguments given as raw bytes (a
/// JSON binary value) are refused as a bytes payload.
std::expected<Key, std::string> read_key_argument(std::string_view command,
                                                  const nlohmann::json& args);
std::expected<Light, std::string> read_light_argument(std::string_view command,
                                                      const nlohmann::json& args);

/// The raw configuration text: standard tables, arrays of tables, one-line arrays.
std::string write_raw_config(const Config& config);
/// Reads raw configuration text; a rejection carries the message, the key path and the place
/// of the value at fault, and nothing of the records is returned.
std::expected<Config, quillon::codec::toml::Error> read_raw_config(std::string_view text);

}  // namespace quillon3k::config

// ---- encodings ------------------------------------------------------------------------------
// JSON and TOML use the field names below; an effect number is its plain number and reads
// only when it names one of the four effects.

namespace quillon::codec {

/// One byte, 0 to the last effect; anything else is refused with the list of effects.
template <>
struct Codec<quillon3k::config::LightingMode>
    : ByteEnumCodec<quillon3k::config::LightingMode, quillon3k::config::kLightingModeCount - 1> {};

template <>
struct Describe<quillon3k::config::KeyConfig> {
    using T = quillon3k::config::KeyConfig;
    static constexpr auto value =
        record("KeyConfig", field("press_percentage", &T::press_percentage),
               field("release_percentage", &T::release_percentage),
               field("dead_zone", &T::dead_zone), field("key_data", &T::key_data));
};

template <>
struct Describe<quillon3k::config::Key> {
    using T = quillon3k::config::Key;
    static constexpr auto value =
        record("Key", field("keys", &T::keys), field("side_btn", &T::side_btn),
               field("jitters_elimination_time", &T::jitters_elimination_time),
               field("continuous_report", &T::continuous_report),
               field("kalman_filter", &T::kalman_filter));
};

template <>
struct Describe<quillon3k::config::Light> {
    using T = quillon3k::config::Light;
    static constexpr auto value = record(
        "Light", field("led_colors", &T::led_colors), field("lighting_mode", &T::lighting_mode),
        field("max_brightness", &T::max_brightness), field("sleep_time", &T::sleep_time));
};

template <>
struct Describe<quillon3k::config::Config> {
    using T = quillon3k::config::Config;
    static constexpr auto value =
        record("Config", field("key", &T::key), field("light", &T::light));
};

}  // namespace quillon::codec
