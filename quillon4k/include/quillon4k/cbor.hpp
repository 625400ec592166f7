#pragma once
// Device form of the 4-key keypad's records: what the keypad stores as CBOR maps with short
// keys, with the defaults the keypad starts from. The interface form is in quillon4k/config.hpp.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillon4k/config.hpp"

namespace quillon4k::cbor {

/// One hall key.
struct KeyRTConfig {
    std::uint8_t press_percentage = 8;
    std::uint8_t release_percentage = 8;
    std::uint8_t dead_zone = 15;
    /// The six-byte binding (a key report's bytes).
    std::array<std::uint8_t, 6> key_data{};

    bool operator==(const KeyRTConfig&) const = default;
};

struct Keyboard {
    /// K1 to K4, bound to Z, X, C and V.
    std::array<KeyRTConfig, 4> key_configs = default_key_configs();
    std::uint16_t jitters_elimination_time = 120;
    bool continuous_report = false;
    bool kalman_filter = true;
    bool enable_hs = true;

    /// Copies the numbers unchanged and turns each key's six codes into its binding.
    static Keyboard from(const config::Key& key);
    static std::array<KeyRTConfig, 4> default_key_configs();

    bool operator==(const Keyboard&) const = default;
};

struct Light {
    /// Colours as red << 16 | green << 8 | blue.
    std::array<std::uint32_t, 4> led_colors{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::uint8_t led_mode = 7;
    std::uint8_t led_mode_sleep = 0;
    std::uint8_t max_brightness = 50;
    std::uint16_t sleep_time = 120;
    std::uint16_t rainbow_flow_speed = 100;
    std::uint8_t color_change_rate = 1;
    bool is_flow_delay = true;
    std::uint16_t rainbow_speed = 2;
    std::uint16_t breathing_speed = 8;
    std::uint16_t max_keep_time = 500;
    std::uint16_t min_keep_time = 0;
    std::uint8_t breaths_before_color_switch = 3;
    std::uint16_t rain_drop_speed = 2;
    std::uint16_t random_rain_chance = 400;
    std::uint16_t tap_to_glow_speed = 10;
    std::uint8_t max_lum_freeze_time = 50;
    bool change_color_when_pressed = true;
    bool random_color_mode = false;
    std::uint16_t speed_light_mode_speed = 2;
    std::uint16_t attenuation_speed = 80;
    std::uint8_t increase_difficulty = 24;
    std::uint32_t low_speed_color = 0xFFFFFF;
    std::uint32_t high_speed_color = 0xFF0000;

    /// Packs the colours and copies everything else unchanged; checks no range.
    static Light from(const config::Light& light);

    bool operator==(const Light&) const = default;
};

/// The blob the keypad stores: a CBOR map under the short keys, fields in declared order.
std::vector<std::uint8_t> to_cbor(const Keyboard& keyboard);
std::vector<std::uint8_t> to_cbor(const Light& light);

/// Reads a blob the keypad sent (what follows the map is ignored); a blob that does not read
/// is ConfigCborParseFailed with the reason.
quillon::error::Result<Keyboard> keyboard_from_cbor(std::span<const std::uint8_t> blob);
quillon::error::Result<Light> light_from_cbor(std::span<const std::uint8_t> blob);

/// Debug form, as the driver logs a record it sends: "Keyboard { KeyConfigs: [...], ... }".
std::string debug(const Keyboard& keyboard);
std::string debug(const Light& light);

}  // namespace quillon4k::cbor

// ---- encodings ------------------------------------------------------------------------------
// Each field: its debug name, then its CBOR key.

namespace quillon::codec {

template <>
struct Describe<quillon4k::cbor::KeyRTConfig> {
    using T = quillon4k::cbor::KeyRTConfig;
    static constexpr auto value =
        record("KeyRTConfig", field("PressPercentage", "pp", &T::press_percentage),
               field("ReleasePercentage", "rp", &T::release_percentage),
               field("DeadZone", "dz", &T::dead_zone), field("KeyData", "kd", &T::key_data));
};

template <>
struct Describe<quillon4k::cbor::Keyboard> {
    using T = quillon4k::cbor::Keyboard;
    static constexpr auto value = record(
        "Keyboard", field("KeyConfigs", "ks", &T::key_configs),
        field("JittersEliminationTime", "jet", &T::jitters_elimination_time),
        field("ContinuousReport", "cr", &T::continuous_report),
        field("KalmanFilter", "kf", &T::kalman_filter), field("EnableHS", "ehs", &T::enable_hs));
};

template <>
struct Describe<quillon4k::cbor::Light> {
    using T = quillon4k::cbor::Light;
    static constexpr auto value = record(
        "Light", field("led_colors", "c", &T::led_colors), field("led_mode", "km", &T::led_mode),
        field("led_mode_sleep", "kms", &T::led_mode_sleep),
        field("max_brightness", "mb", &T::max_brightness),
        field("sleep_time", "st", &T::sleep_time),
        field("rainbow_flow_speed", "rfs", &T::rainbow_flow_speed),
        field("color_change_rate", "ccr", &T::color_change_rate),
        field("is_flow_delay", "fd", &T::is_flow_delay),
        field("rainbow_speed", "rs", &T::rainbow_speed),
        field("breathing_speed", "bs", &T::breathing_speed),
        field("max_keep_time", "akt", &T::max_keep_time),
        field("min_keep_time", "ikt", &T::min_keep_time),
        field("breaths_before_color_switch", "bcs", &T::breaths_before_color_switch),
        field("rain_drop_speed", "rds", &T::rain_drop_speed),
        field("random_rain_chance", "rrc", &T::random_rain_chance),
        field("tap_to_glow_speed", "tgs", &T::tap_to_glow_speed),
        field("max_lum_freeze_time", "lft", &T::max_lum_freeze_time),
        field("change_color_when_pressed", "cwp", &T::change_color_when_pressed),
        field("random_color_mode", "rcm", &T::random_color_mode),
        field("speed_light_mode_speed", "slms", &T::speed_light_mode_speed),
        field("attenuation_speed", "as", &T::attenuation_speed),
        field("increase_difficulty", "id", &T::increase_difficulty),
        field("low_speed_color", "lsc", &T::low_speed_color),
        field("high_speed_color", "hsc", &T::high_speed_color));
};

}  // namespace quillon::codec
