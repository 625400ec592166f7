#pragma once
// Device form of the keyboard's key configuration: the CBOR map with short keys the keyboard
// stores, with the defaults it starts from. Keyboards with the firmware "0.1.2" store the older
// form, which has no SOCD pairs. The interface form is in larkspire/config.hpp.
//
// The per-key record, the SOCD slot record and the colour and pair helpers also serve the V3
// keypad.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "larkspire/config.hpp"
#include "larkspire/keymap.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/error.hpp"

namespace larkspire::cbor {

/// One hall key, in the unit its device stores.
struct KeyRTConfig {
    std::uint8_t press_percentage = 16;
    std::uint8_t release_percentage = 16;
    std::uint8_t dead_zone = 30;
    std::uint8_t release_dead_zone = 0;
    bool rt_enabled = true;

    bool operator==(const KeyRTConfig&) const = default;
};

/// One SOCD slot; unused slots hold 0 and 0.
struct SOCDPairConfig {
    std::uint8_t key1 = 0;
    std::uint8_t key2 = 0;

    bool operator==(const SOCDPairConfig&) const = default;
};

/// The device keeps five SOCD slots.
inline constexpr std::size_t kSocdSlots = 5;
using SocdSlots = std::array<SOCDPairConfig, kSocdSlots>;

/// A colour as the devices store it: 0xFFRRGGBB.
std::uint32_t pack_color(const config::Rgb& color);
/// Bits 16 to 23, 8 to 15 and 0 to 7; the top byte is ignored.
config::Rgb unpack_color(std::uint32_t color);

/// The first five pairs into the slots (further pairs are dropped), their number into `count`.
void pack_socd_pairs(const std::vector<config::SOCDKeyPairs>& pairs, std::uint8_t& count,
                     SocdSlots& slots);
/// The first `count` slots; a count above five fails with ConfigDataCheckFailed ("spc").
quillon::error::Result<std::vector<config::SOCDKeyPairs>> unpack_socd_pairs(std::uint8_t count,
                                                                            const SocdSlots& slots);

/// The older device form (firmware "0.1.2"): the settings without SOCD pairs.
struct DeviceOld {
    std::array<KeyRTConfig, keymap::kKeyCount> key_configs{};
    keymap::KeyMap key_map = keymap::default_key_map();
    /// Eighths of a millisecond: 120 is 15 ms.
    std::uint16_t jitters_elimination_time = 120;
    bool high_reportrate = true;
    bool key_proof = true;
    bool auto_calibration = true;
    std::uint8_t hall_filter = 1;
    std::uint8_t max_brightness = 50;
    std::uint32_t led_color = 0xFFFFFFFF;

    /// Copies every value and packs the layers; drops the pairs. Never fails.
    static DeviceOld from(const config::Device& device);

    bool operator==(const DeviceOld&) const = default;
};

/// The current device form: the older form's settings and five SOCD slots.
struct Device : DeviceOld {
    /// Valid slots, 0 to 5.
    std::uint8_t socd_pair_count = 0;
    SocdSlots socd_pairs{};

    /// As DeviceOld::from, with the first five pairs. Never fails.
    static Device from(const config::Device& device);

    bool operator==(const Device&) const = default;
};

/// The blob: a definite map (11 entries, the older form 9), keys in declared order, integers
/// in their shortest form. Never fails.
std::vector<std::uint8_t> to_cbor(const Device& device);
std::vector<std::uint8_t> to_cbor(const DeviceOld& device);

/// Reads a blob the keyboard sent (what follows the map is ignored); a blob that does not read
/// is ConfigCborParseFailed with the reason. A current blob reads as the older form (its pairs
/// are skipped); an older blob does not read as the current form.
quillon::error::Result<Device> device_from_cbor(std::span<const std::uint8_t> blob);
quillon::error::Result<DeviceOld> device_old_from_cbor(std::span<const std::uint8_t> blob);

/// Debug form: "Device { key_configs: [...], ... }".
std::string debug(const Device& device);
std::string debug(const DeviceOld& device);

}  // namespace larkspire::cbor

// ---- encodings ------------------------------------------------------------------------------
// Each field: its debug name, then its CBOR key.

namespace quillon::codec {

template <>
struct Describe<larkspire::cbor::KeyRTConfig> {
    using T = larkspire::cbor::KeyRTConfig;
    static constexpr auto value =
        record("KeyRTConfig", field("press_percentage", "p", &T::press_percentage),
               field("release_percentage", "r", &T::release_percentage),
               field("dead_zone", "d", &T::dead_zone),
               field("release_dead_zone", "rd", &T::release_dead_zone),
               field("rt_enabled", "e", &T::rt_enabled));
};

template <>
struct Describe<larkspire::cbor::SOCDPairConfig> {
    using T = larkspire::cbor::SOCDPairConfig;
    static constexpr auto value =
        record("SOCDPairConfig", field("key1", "1", &T::key1), field("key2", "2", &T::key2));
};

namespace larkspire_detail {
using Old = larkspire::cbor::DeviceOld;
// The older form's entries, which the current form begins with.
inline constexpr auto kSettings = std::make_tuple(
    field("key_configs", "ks", &Old::key_configs), field("key_map", "km", &Old::key_map),
    field("jitters_elimination_time", "jet", &Old::jitters_elimination_time),
    field("high_reportrate", "hr", &Old::high_reportrate),
    field("key_proof", "kp", &Old::key_proof),
    field("auto_calibration", "ac", &Old::auto_calibration),
    field("hall_filter", "hf", &Old::hall_filter),
    field("max_brightness", "mb", &Old::max_brightness), field("led_color", "c", &Old::led_color));
}  // namespace larkspire_detail

template <>
struct Describe<larkspire::cbor::DeviceOld> {
    static constexpr auto value = std::apply([](auto... f) { return record("DeviceOld", f...); },
                                             larkspire_detail::kSettings);
};

template <>
struct Describe<larkspire::cbor::Device> {
    using T = larkspire::cbor::Device;
    static constexpr auto value = std::apply(
        [](auto... f) {
            return record("Device", f..., field("socd_pair_count", "spc", &T::socd_pair_count),
                          field("socd_pairs", "so", &T::socd_pairs));
        },
        larkspire_detail::kSettings);
};

}  // namespace quillon::codec
