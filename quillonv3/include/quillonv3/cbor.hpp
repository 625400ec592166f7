#pragma once
// Device form of the V3 keypad's key configuration: the CBOR map with short keys the keypad
// stores, with the defaults it starts from. Percentages are stored doubled and the debounce
// time in eighths of a millisecond. The interface form is in quillonv3/config.hpp.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "larkspire/cbor.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"
#include "quillonv3/config.hpp"
#include "quillonv3/keymap.hpp"

namespace quillonv3::cbor {

using larkspire::cbor::KeyRTConfig;
using larkspire::cbor::SOCDPairConfig;
using larkspire::cbor::SocdSlots;

/// The largest interface percentage whose double fits its byte.
inline constexpr std::uint8_t kMaxPercentage = 127;
/// The largest interface debounce time (ms) whose eightfold fits 16 bits.
inline constexpr std::uint16_t kMaxDebounce = 8191;

struct Device {
    /// Hall keys 0 to 6, each {p 16, r 16, d 30, rd 0, e true}: 8 %, 8 %, 15 %, 0 %.
    std::array<KeyRTConfig, config::kHallKeyCount> key_configs{};
    keymap::KeyMap key_map = keymap::default_key_map();
    /// Eighths of a millisecond: 120 is 15 ms.
    std::uint16_t jitters_elimination_time = 120;
    bool high_reportrate = true;
    bool key_proof = true;
    bool auto_calibration = true;
    std::uint8_t hall_filter = 1;
    /// 30 is 60 %.
    std::uint8_t max_brightness = 30;
    /// 0xFFRRGGBB.
    std::uint32_t led_color = 0xFFFFFFFF;
    /// Valid SOCD slots, 0 to 5.
    std::uint8_t socd_pair_count = 0;
    SocdSlots socd_pairs{};
    /// The lighting-mode number; range-tested only by the conversion back (3 is Solid).
    std::uint8_t led_mode = 3;
    /// Seconds.
    std::uint16_t sleep_timeout = 120;

    /// Doubles the four percentages of every hall key, multiplies the debounce time by 8,
    /// packs the layer and keeps the first five pairs. A percentage above 127 or a debounce
    /// time above 8191 ms would not fit its field: such a record fails with
    /// ConfigDataCheckFailed naming the field, keys and fields in declared order first.
    static quillon::error::Result<Device> try_from(const config::Device& device);

    bool operator==(const Device&) const = default;
};

struct CborConvertor {
    /// The blob: a definite map of 13 entries, keys in declared order, integers in their
    /// shortest form. Never fails.
    static std::vector<std::uint8_t> to_cbor(const Device& device);
    /// Reads a blob the keypad sent (what follows the map is ignored); a blob that does not
    /// read is ConfigCborParseFailed with the reason. Ranges are not tested here.
    static quillon::error::Result<Device> from_cbor(std::span<const std::uint8_t> blob);
};

/// Debug form: "Device { key_configs: [...], ... }".
std::string debug(const Device& device);

}  // namespace quillonv3::cbor

// ---- encodings ------------------------------------------------------------------------------
// Each field: its debug name, then its CBOR key.

namespace quillon::codec {

template <>
struct Describe<quillonv3::cbor::Device> {
    using T = quillonv3::cbor::Device;
    static constexpr auto value = record(
        "Device", field("key_configs", "ks", &T::key_configs), field("key_map", "km", &T::key_map),
        field("jitters_elimination_time", "jet", &T::jitters_elimination_time),
        field("high_reportrate", "hr", &T::high_reportrate),
        field("key_proof", "kp", &T::key_proof),
        field("auto_calibration", "ac", &T::auto_calibration),
        field("hall_filter", "hf", &T::hall_filter),
        field("max_brightness", "mb", &T::max_brightness), field("led_color", "c", &T::led_color),
        field("socd_pair_count", "spc", &T::socd_pair_count),
        field("socd_pairs", "so", &T::socd_pairs), field("led_mode", "lm", &T::led_mode),
        field("sleep_timeout", "st", &T::sleep_timeout));
};

}  // namespace quillon::codec
