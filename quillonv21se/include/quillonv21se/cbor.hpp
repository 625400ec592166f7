#pragma once
// Device form of the SE v2.1 keypad's records: what the keypad stores as CBOR maps with short
// keys, with the defaults the keypad starts from. The interface form is in
// quillonv21se/config.hpp.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillonv21se/config.hpp"

namespace quillonv21se::cbor {

/// One hall key.
struct KeyRTConfig {
    std::uint8_t press_percentage = 10;
    std::uint8_t release_percentage = 10;
    std::uint8_t dead_zone = 20;
    /// The six-byte binding (a key report's bytes).
    std::array<std::uint8_t, 6> key_data{};

    bool operator==(const KeyRTConfig&) const = default;
};

/// One ordinary key.
struct NormalKeyConfig {
    std::array<std::uint8_t, 6> key_data{};

    bool operator==(const NormalKeyConfig&) const = default;
};

struct Keyboard {
    /// The three hall keys, bound to Z, X and C.
    std::array<KeyRTConfig, 3> key_configs = default_key_configs();
    /// The three ordinary keys, bound to Escape, F10 and F11.
    std::array<NormalKeyConfig, 3> side_btn_key_configs = default_normal_keys();
    std::uint16_t jitters_elimination_time = 120;
    bool continuous_report = false;
    bool kalman_filter = true;

    /// Copies the numbers unchanged and turns each six codes into their binding.
    static Keyboard from(const config::Key& key);
    static std::array<KeyRTConfig, 3> default_key_configs();
    static std::array<NormalKeyConfig, 3> default_normal_keys();

    bool operator==(const Keyboard&) const = default;
};

struct Light {
    /// Colours as 0xFF << 24 | red << 16 | green << 8 | blue.
    std::array<std::uint32_t, 3> led_colors{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::uint8_t led_mode = 3;
    std::uint8_t max_brightness = 50;
    std::uint16_t sleep_time = 120;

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

}  // namespace quillonv21se::cbor

// ---- encodings ------------------------------------------------------------------------------
// Each field: its debug name, then its CBOR key.

namespace quillon::codec {

template <>
struct Describe<quillonv21se::cbor::KeyRTConfig> {
    using T = quillonv21se::cbor::KeyRTConfig;
    static constexpr auto value =
        record("KeyRTConfig", field("PressPercentage", "pp", &T::press_percentage),
               field("ReleasePercentage", "rp", &T::release_percentage),
               field("DeadZone", "dz", &T::dead_zone), field("KeyData", "kd", &T::key_data));
};

template <>
struct Describe<quillonv21se::cbor::NormalKeyConfig> {
    using T = quillonv21se::cbor::NormalKeyConfig;
    static constexpr auto value = record("NormalKeyConfig", field("KeyData", "kd", &T::key_data));
};

template <>
struct Describe<quillonv21se::cbor::Keyboard> {
    using T = quillonv21se::cbor::Keyboard;
    static constexpr auto value =
        record("Keyboard", field("KeyConfigs", "ks", &T::key_configs),
               field("SideBtnKeyConfigs", "sb", &T::side_btn_key_configs),
               field("JittersEliminationTime", "jet", &T::jitters_elimination_time),
               field("ContinuousReport", "cr", &T::continuous_report),
               field("KalmanFilter", "kf", &T::kalman_filter));
};

template <>
struct Describe<quillonv21se::cbor::Light> {
    using T = quillonv21se::cbor::Light;
    static constexpr auto value = record("Light", field("led_colors", "c", &T::led_colors),
                                         field("led_mode", "km", &T::led_mode),
                                         field("max_brightness", "mb", &T::max_brightness),
                                         field("sleep_time", "st", &T::sleep_time));
};

}  // namespace quillon::codec
