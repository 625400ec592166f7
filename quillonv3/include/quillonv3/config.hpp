#pragma once
// Interface form of the V3 keypad's key configuration: what the V3 commands exchange as JSON
// and what the raw configuration text holds as TOML, in whole percent and milliseconds. Its
// lighting effect is shared with the SE v2.1 keypad. The device form is in quillonv3/cbor.hpp.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "larkspire/config.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillon/keycode.hpp"
#include "quillon/rgb.hpp"
#include "quillonv3/keymap.hpp"

namespace quillonv3::cbor {
struct Device;
}

namespace quillonv3::config {

using quillon::keycode::KeyValue;
using quillon::rgb::Rgb;
/// Trigger settings of one hall key, in whole percent of the travel.
using KeyConfig = larkspire::config::KeyConfig;
using SOCDKeyPairs = larkspire::config::SOCDKeyPairs;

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
};

/// Number of effects: the bytes 0 to 10 name one.
inline constexpr std::uint8_t kLightingModeCount = 11;

/// The effect of this byte, or the reader's message for a byte that names none:
/// "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10".
std::expected<LightingMode, std::string> lighting_mode_from_u8(std::uint8_t value);

/// Hall keys 0 to 6; key 7, the ordinary key, is bound but has no trigger settings.
inline constexpr std::size_t kHallKeyCount = 7;

struct Device {
    std::array<KeyConfig, kHallKeyCount> keys{};
    /// The three values each of the eight bindable keys sends.
    keymap::Layer layer{};
    /// Debounce time in milliseconds.
    std::uint16_t jitters_elimination_time = 0;
    bool high_reportrate = false;
    /// Bottom-out anti-ghosting.
    bool key_proof = false;
    bool auto_calibration = false;
    /// Hall sensor filter level (the interface offers 0 to 3).
    std::uint8_t hall_filter = 0;
    /// Brightness in steps of 2 %.
    std::uint8_t max_brightness = 0;
    Rgb led_color{};
    /// Any number of pairs; the keypad keeps the first five.
    std::vector<SOCDKeyPairs> socd_key_pairs;
    LightingMode led_mode = LightingMode::Off;
    /// Idle seconds before the keypad sleeps.
    std::uint16_t sleep_timeout = 0;

    /// Halves the percentages and divides the debounce time by 8, rounding down. Fails with
    /// ConfigDataCheckFailed when the record claims more than five pairs ("spc"), then when
    /// its lighting mode is above 10 ("led_mode").
    static quillon::error::Result<Device> try_from(const cbor::Device& device);

    bool operator==(const Device&) const = default;
};

/// Reads the record from the argument `config` of a command's arguments; a failure is the
/// plain text the command answers instead of running, such as "invalid args `config` for
/// command `set_key_config_v3`: invalid value: 11, expected one of: 0, 1, ..., 10".
std::expected<Device, std::string> read_device_argument(std::string_view command,
                                                        const nlohmann::json& args);

}  // namespace quillonv3::config

// ---- encodings ------------------------------------------------------------------------------
// An effect is its plain number in JSON and TOML. Reading takes a byte first (the reader's own
// u8 rule and messages) and then refuses a byte that names no effect. A record without its
// effect field fails like any record without a field: "missing field `lighting_mode`".

namespace quillon::codec {

/// One byte, 0 to the last effect; anything else is refused with the list of effects.
template <>
struct Codec<quillonv3::config::LightingMode>
    : ByteEnumCodec<quillonv3::config::LightingMode, quillonv3::config::kLightingModeCount - 1> {};

/// Fields in declared order; the key list and the layer say "an array of size 7" (8, 3) when
/// too short.
template <>
struct Describe<quillonv3::config::Device> {
    using T = quillonv3::config::Device;
    static constexpr auto value =
        record("Device", field("keys", &T::keys, array_size), field("layer", &T::layer, array_size),
               field("jitters_elimination_time", &T::jitters_elimination_time),
               field("high_reportrate", &T::high_reportrate), field("key_proof", &T::key_proof),
               field("auto_calibration", &T::auto_calibration),
               field("hall_filter", &T::hall_filter), field("max_brightness", &T::max_brightness),
               field("led_color", &T::led_color), field("socd_key_pairs", &T::socd_key_pairs),
               field("led_mode", &T::led_mode), field("sleep_timeout", &T::sleep_timeout));
};

}  // namespace quillon::codec
