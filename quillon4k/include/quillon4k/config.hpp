#pragma once
// Interface form of the 4-key keypad's records: what the commands take and return as JSON and
// what the raw configuration text holds. The device form is in quillon4k/cbor.hpp.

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

namespace quillon4k::cbor {
struct Keyboard;
struct Light;
}  // namespace quillon4k::cbor

namespace quillon4k::config {

using quillon::keycode::KeyCode;
using quillon::rgb::Rgb;

/// Lighting effect: one byte, 0 to 11.
enum class LightingMode : std::uint8_t {
    Off = 0,
    Calibration = 1,
    Error = 2,
    Solid = 3,
    RainbowMode = 4,
    RainbowFlowMode = 5,
    PressRadianceMode = 6,
    BreatheGlowMode = 7,
    BreatheGlowAsyncMode = 8,
    RainDropMode = 9,
    TapToGlowMode = 10,
    SpeedLightMode = 11,
};
inline constexpr std::uint8_t kLightingModeCount = 12;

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
    std::array<KeyConfig, 4> keys{};
    /// Debounce time in eighths of a millisecond.
    std::uint16_t jitters_elimination_time = 0;
    bool continuous_report = false;
    bool kalman_filter = false;
    bool enable_hs = false;

    /// Never fails.
    static quillon::error::Result<Key> try_from(const cbor::Keyboard& device);

    bool operator==(const Key&) const = default;
};

struct Light {
    std::array<Rgb, 4> led_colors{};
    LightingMode lighting_mode = LightingMode::Off;
    LightingMode lighting_mode_sleep = LightingMode::Off;
    std::uint8_t max_brightness = 0;
    std::uint16_t sleep_time = 0;
    std::uint16_t rainbow_flow_speed = 0;
    std::uint8_t color_change_rate = 0;
    bool is_flow_delay = false;
    std::uint16_t rainbow_speed = 0;
    std::uint16_t breathing_speed = 0;
    std::uint16_t max_keep_time = 0;
    std::uint16_t min_keep_time = 0;
    std::uint8_t breaths_before_color_switch = 0;
    std::uint16_t rain_drop_speed = 0;
    std::uint16_t random_rain_chance = 0;
    std::uint16_t tap_to_glow_speed = 0;
    std::uint8_t max_lum_freeze_time = 0;
    bool change_color_when_pressed = false;
    bool random_color_mode = false;
    std::uint16_t speed_light_mode_speed = 0;
    std::uint16_t attenuation_speed = 0;
    std::uint8_t increase_difficulty = 0;
    Rgb low_speed_color{};
    Rgb high_speed_color{};

    /// Fails with ConfigDataCheckFailed when an effect number names no effect: first
    /// `lighting_mode`, then `lighting_mode_sleep`.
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
/// command `set_key_config_4k`: missing field `enable_hs`". Arguments given as raw bytes (a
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

}  // namespace quillon4k::config

// ---- encodings ------------------------------------------------------------------------------
// JSON and TOML use the field names below; an effect number is its plain number and reads
// only when it names one of the twelve effects.

namespace quillon::codec {

/// One byte, 0 to the last effect; anything else is refused with the list of effects.
template <>
struct Codec<quillon4k::config::LightingMode>
    : ByteEnumCodec<quillon4k::config::LightingMode, quillon4k::config::kLightingModeCount - 1> {};

template <>
struct Describe<quillon4k::config::KeyConfig> {
    using T = quillon4k::config::KeyConfig;
    static constexpr auto value =
        record("KeyConfig", field("press_percentage", &T::press_percentage),
               field("release_percentage", &T::release_percentage),
               field("dead_zone", &T::dead_zone), field("key_data", &T::key_data));
};

template <>
struct Describe<quillon4k::config::Key> {
    using T = quillon4k::config::Key;
    static constexpr auto value =
        record("Key", field("keys", &T::keys),
               field("jitters_elimination_time", &T::jitters_elimination_time),
               field("continuous_report", &T::continuous_report),
               field("kalman_filter", &T::kalman_filter), field("enable_hs", &T::enable_hs));
};

template <>
struct Describe<quillon4k::config::Light> {
    using T = quillon4k::config::Light;
    static constexpr auto value = record(
        "Light", field("led_colors", &T::led_colors), field("lighting_mode", &T::lighting_mode),
        field("lighting_mode_sleep", &T::lighting_mode_sleep),
        field("max_brightness", &T::max_brightness), field("sleep_time", &T::sleep_time),
        field("rainbow_flow_speed", &T::rainbow_flow_speed),
        field("color_change_rate", &T::color_change_rate),
        field("is_flow_delay", &T::is_flow_delay), field("rainbow_speed", &T::rainbow_speed),
        field("breathing_speed", &T::breathing_speed), field("max_keep_time", &T::max_keep_time),
        field("min_keep_time", &T::min_keep_time),
        field("breaths_before_color_switch", &T::breaths_before_color_switch),
        field("rain_drop_speed", &T::rain_drop_speed),
        field("random_rain_chance", &T::random_rain_chance),
        field("tap_to_glow_speed", &T::tap_to_glow_speed),
        field("max_lum_freeze_time", &T::max_lum_freeze_time),
        field("change_color_when_pressed", &T::change_color_when_pressed),
        field("random_color_mode", &T::random_color_mode),
        field("speed_light_mode_speed", &T::speed_light_mode_speed),
        field("attenuation_speed", &T::attenuation_speed),
        field("increase_difficulty", &T::increase_difficulty),
        field("low_speed_color", &T::low_speed_color),
        field("high_speed_color", &T::high_speed_color));
};

template <>
struct Describe<quillon4k::config::Config> {
    using T = quillon4k::config::Config;
    static constexpr auto value =
        record("Config", field("key", &T::key), field("light", &T::light));
};

}  // namespace quillon::codec
