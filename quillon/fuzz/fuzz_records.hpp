/*
 * Holds only data and descriptions: each record's static describe, built from codec::record and
 * codec::field, is what the codec kit walks to read, write and print it. Device, with its nested
 * KeyConfig and Rgb, sits under Config and serves the JSON and TOML targets, which check round
 * trips by comparing written text. Blob and KeyRT serve the CBOR target, which compares decoded
 * records, so only those two define operator==.
 */
#pragma once
// Records for the fuzz targets: every kind of field the codec kit handles, in the shapes of the
// device records (short CBOR keys, fixed arrays of maps and numbers) and of the interface
// records (key values, tables of key values, lists, optionals, nested records).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/keycode.hpp"

namespace fuzz {

namespace codec = quillon::codec;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    static constexpr auto describe =
        codec::record("Rgb", codec::field("red", &Rgb::red), codec::field("green", &Rgb::green),
                      codec::field("blue", &Rgb::blue));
};

struct KeyConfig {
    std::uint8_t press = 0;
    std::uint16_t travel = 0;
    bool rapid = false;
    // key_data must be a JSON array of exactly six elements, while TOML takes an array of at least
    // six and reads the first six.
    std::array<KeyCode, 6> key_data{};
    static constexpr auto describe = codec::record(
        "KeyConfig", codec::field("press", &KeyConfig::press),
        codec::field("travel", &KeyConfig::travel), codec::field("rapid", &KeyConfig::rapid),
        codec::field("key_data", &KeyConfig::key_data));
};

struct Device {
    std::array<KeyConfig, 2> keys{};
    std::array<KeyValue, 3> normal_layer{};
    std::array<std::array<KeyValue, 2>, 2> layer{};
    std::vector<Rgb> pairs;
    Rgb led_color;
    // A missing member reads as empty; JSON writes an empty label as null and TOML leaves its key
    // out.
    std::optional<std::string> label;
    std::int32_t offset = 0;
    // Unsigned, so TOML writes it as a scalar built from its decimal text, while the signed offset
    // goes through the integer form.
    std::uint32_t big = 0;
    float level = 0;
    static constexpr auto describe = codec::record(
        "Device", codec::field("keys", &Device::keys),
        codec::field("normal_layer", &Device::normal_layer, codec::array_size),
        codec::field("layer", &Device::layer, codec::array_size),
        codec::field("pairs", &Device::pairs), codec::field("led_color", &Device::led_color),
        codec::field("label", &Device::label), codec::field("offset", &Device::offset),
        codec::field("big", &Device::big), codec::field("level", &Device::level));
};

/// The document root of a raw-configuration text.
struct Config {
    Device key;
    static constexpr auto describe = codec::record("Config", codec::field("key", &Config::key));
};

// ---- device form -------------------------------------------------------------------------

struct KeyRT {
    std::uint8_t p = 0;
    std::uint8_t r = 0;
    bool e = false;
    std::array<std::uint8_t, 3> kd{};
    // The record name "KeyRTConfig", not the type name, is what the debug form prints for this
    // record.
    static constexpr auto describe = codec::record(
        "KeyRTConfig", codec::field("P", "p", &KeyRT::p), codec::field("R", "r", &KeyRT::r),
        codec::field("E", "e", &KeyRT::e), codec::field("KD", "kd", &KeyRT::kd));
    bool operator==(const KeyRT&) const = default;
};

struct Blob {
    std::array<KeyRT, 3> ks{};
    std::array<std::uint8_t, 8> km{};
    std::uint16_t jet = 0;
    std::uint32_t c = 0;
    bool hr = false;
    // A fixed array of unsigned numbers, so CBOR also accepts a byte string of at least two bytes,
    // each byte becoming one element; re-encoding writes a two-element array, which must decode to
    // the same record.
    std::array<std::uint32_t, 2> colors{};
    static constexpr auto describe = codec::record(
        "Device", codec::field("KeyConfigs", "ks", &Blob::ks),
        codec::field("KeyMap", "km", &Blob::km), codec::field("Jet", "jet", &Blob::jet),
        codec::field("Color", "c", &Blob::c), codec::field("HighRate", "hr", &Blob::hr),
        codec::field("Colors", "cs", &Blob::colors));
    bool operator==(const Blob&) const = default;
};

}  // namespace fuzz
