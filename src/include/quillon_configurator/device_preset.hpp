#pragma once
// A keyboard preset: a named snapshot of the per-key part of a Tarn60 configuration (its two
// key layers and the trigger settings of its 64 keys), kept by the interface and exchanged as
// compact JSON (command results, preset files).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspire/config.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon/keycode.hpp"

namespace quillon_configurator::device_preset {

/// The model a preset was made for.
struct DevicePresetInfo {
    std::string device_name;
    std::optional<std::string> serial_number;

    static constexpr auto describe = quillon::codec::record(
        "DevicePresetInfo", quillon::codec::field("device_name", &DevicePresetInfo::device_name),
        quillon::codec::field("serial_number", &DevicePresetInfo::serial_number));
    bool operator==(const DevicePresetInfo&) const = default;
};

/// One layer's key values, key 0 first; any length on reading.
struct KeyLayer {
    std::vector<quillon::keycode::KeyValue> keys;

    static constexpr auto describe =
        quillon::codec::record("KeyLayer", quillon::codec::field("keys", &KeyLayer::keys));
    bool operator==(const KeyLayer&) const = default;
};

/// One key's trigger settings, in the units of the keyboard's byte fields. A number above 255
/// does not read: it names no setting of the keyboard.
struct KeyConfig {
    std::uint8_t press_percentage = 0;
    std::uint8_t release_percentage = 0;
    std::uint8_t dead_zone = 0;
    std::uint8_t release_dead_zone = 0;
    std::optional<bool> rt_enabled;

    static constexpr auto describe = quillon::codec::record(
        "KeyConfig", quillon::codec::field("press_percentage", &KeyConfig::press_percentage),
        quillon::codec::field("release_percentage", &KeyConfig::release_percentage),
        quillon::codec::field("dead_zone", &KeyConfig::dead_zone),
        quillon::codec::field("release_dead_zone", &KeyConfig::release_dead_zone),
        quillon::codec::field("rt_enabled", &KeyConfig::rt_enabled));
    bool operator==(const KeyConfig&) const = default;
};

struct DevicePresetConfig {
    std::optional<std::vector<KeyLayer>> key_layers;
    std::optional<std::vector<KeyConfig>> key_configs;

    static constexpr auto describe = quillon::codec::record(
        "DevicePresetConfig", quillon::codec::field("key_layers", &DevicePresetConfig::key_layers),
        quillon::codec::field("key_configs", &DevicePresetConfig::key_configs));
    bool operator==(const DevicePresetConfig&) const = default;
};

struct DevicePreset {
    std::string id;
    std::string name;
    DevicePresetInfo device;
    DevicePresetConfig config;

    static constexpr auto describe =
        quillon::codec::record("DevicePreset", quillon::codec::field("id", &DevicePreset::id),
                               quillon::codec::field("name", &DevicePreset::name),
                               quillon::codec::field("device", &DevicePreset::device),
                               quillon::codec::field("config", &DevicePreset::config));
    bool operator==(const DevicePreset&) const = default;

    /// A new preset of the configuration's two layers and 64 key settings, with a new random
    /// identifier and no serial number.
    static DevicePreset make(std::string_view name, std::string_view device_name,
                             const larkspire::config::Device& config);
};

/// A new random version-4 UUID as 36 lower-case hexadecimal characters with hyphens.
std::string new_uuid();

/// The written form: compact JSON, every key present, absent values as null.
std::string write(const DevicePreset& preset);
/// Reads a preset file's text: strict JSON, objects or arrays at every level, a key given
/// twice or text after the value fails; the message ends with its line and column.
std::expected<DevicePreset, std::string> read(std::string_view text);

}  // namespace quillon_configurator::device_preset
