#pragma once
// Interface form of the keyboard's key configuration: what the keyboard commands and the
// presets exchange as JSON and what the raw configuration text holds as TOML. Every value is in
// the keyboard's own units; the device form is in larkspire/cbor.hpp.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "larkspire/keymap.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillon/keycode.hpp"
#include "quillon/rgb.hpp"

namespace larkspire::cbor {
struct DeviceOld;
struct Device;
}  // namespace larkspire::cbor

namespace larkspire::config {

using quillon::keycode::KeyValue;
using quillon::rgb::Rgb;

/// Trigger settings of one hall key. On the keyboard the four positions are in half-percent
/// steps of the travel (200 is 100 %); the V3 keypad uses whole percent.
struct KeyConfig {
    std::uint8_t press_percentage = 0;
    std::uint8_t release_percentage = 0;
    /// Top dead zone.
    std::uint8_t dead_zone = 0;
    /// Bottom dead zone.
    std::uint8_t release_dead_zone = 0;
    bool rt_enabled = false;

    bool operator==(const KeyConfig&) const = default;
};

/// Two keys, by index, of which only the one pressed last counts.
struct SOCDKeyPairs {
    std::uint8_t key1 = 0;
    std::uint8_t key2 = 0;

    bool operator==(const SOCDKeyPairs&) const = default;
};

struct Device {
    std::array<KeyConfig, keymap::kKeyCount> keys{};
    keymap::Layer normal_layer{};
    keymap::Layer fn_layer{};
    /// Debounce time in eighths of a millisecond.
    std::uint16_t jitters_elimination_time = 0;
    /// 8000 Hz reports.
    bool high_reportrate = false;
    /// Bottom-out anti-ghosting.
    bool key_proof = false;
    /// Recalibration of the top position of idle keys.
    bool auto_calibration = false;
    /// Hall sensor filter level (the interface offers 0 to 3).
    std::uint8_t hall_filter = 0;
    /// Brightness in steps of 2 %: 50 is full.
    std::uint8_t max_brightness = 0;
    Rgb led_color{};
    /// Any number of pairs; the keyboard keeps the first five.
    std::vector<SOCDKeyPairs> socd_key_pairs;

    /// Copies every value; fails with ConfigDataCheckFailed ("spc") when the record claims
    /// more than five pairs.
    static quillon::error::Result<Device> try_from(const cbor::Device& device);
    /// The older form has no pairs: the list is empty. Never fails.
    static quillon::error::Result<Device> try_from(const cbor::DeviceOld& device);

    bool operator==(const Device&) const = default;
};

/// Reads the record from the argument `config` of a command's arguments. A failure is the
/// plain text the command answers instead of running, such as "invalid args `config` for
/// command `set_key_config_kb`: missing field `socd_key_pairs`".
std::expected<Device, std::string> read_device_argument(std::string_view command,
                                                        const nlohmann::json& args);

}  // namespace larkspire::config

// ---- encodings ------------------------------------------------------------------------------
// JSON and TOML use the field names below, fields in declared order; a record reads from an
// object (a table) by name or from an array of its values. The key lists and layers say "an
// array of size 64" when they are too short.

namespace quillon::codec {

template <>
struct Describe<larkspire::config::KeyConfig> {
    using T = larkspire::config::KeyConfig;
    static constexpr auto value = record(
        "KeyConfig", field("press_percentage", &T::press_percentage),
        field("release_percentage", &T::release_percentage), field("dead_zone", &T::dead_zone),
        field("release_dead_zone", &T::release_dead_zone), field("rt_enabled", &T::rt_enabled));
};

template <>
struct Describe<larkspire::config::SOCDKeyPairs> {
    using T = larkspire::config::SOCDKeyPairs;
    static constexpr auto value =
        record("SOCDKeyPairs", field("key1", &T::key1), field("key2", &T::key2));
};

template <>
struct Describe<larkspire::config::Device> {
    using T = larkspire::config::Device;
    static constexpr auto value =
        record("Device", field("keys", &T::keys, array_size),
               field("normal_layer", &T::normal_layer, array_size),
               field("fn_layer", &T::fn_layer, array_size),
               field("jitters_elimination_time", &T::jitters_elimination_time),
               field("high_reportrate", &T::high_reportrate), field("key_proof", &T::key_proof),
               field("auto_calibration", &T::auto_calibration),
               field("hall_filter", &T::hall_filter), field("max_brightness", &T::max_brightness),
               field("led_color", &T::led_color), field("socd_key_pairs", &T::socd_key_pairs));
};

}  // namespace quillon::codec
