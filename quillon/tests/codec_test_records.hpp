/*
 * Defines small records whose static constexpr describe member lists each field's name and member
 * pointer under a declared record name. The codec reads, writes and prints them from that list.
 * The order of fields in describe sets the write order, the positions in the array form and the
 * order in which missing fields are sought. Error messages use the declared name, which may differ
 * from the C++ type name. The last group of records gives each field a second, short name as well.
 * The builder functions give fixed sample values for tests to compare against.
 */
#pragma once
// Small records for the codec kit's tests, shaped like the keypad records the kit serves.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillon/codec/codec.hpp"
#include "quillon/keycode.hpp"

namespace codec_test {

namespace codec = quillon::codec;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;

// Three u8 channels, so 256 or -1 in any of them fails with a u8 message. The array form needs
// exactly three elements.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr auto describe =
        codec::record("Rgb", codec::field("red", &Rgb::red), codec::field("green", &Rgb::green),
                      codec::field("blue", &Rgb::blue));
    // Defaulted equality compares every field, so a read value can be checked against a sample in
    // one comparison.
    bool operator==(const Rgb&) const = default;
};

struct KeyConfig {
    std::uint8_t press_percentage = 0;
    std::uint8_t release_percentage = 0;
    std::uint8_t dead_zone = 0;
    // Six key codes, each written as a plain number in JSON and TOML.
    std::array<KeyCode, 6> key_data{};

    static constexpr auto describe =
        codec::record("KeyConfig", codec::field("press_percentage", &KeyConfig::press_percentage),
                      codec::field("release_percentage", &KeyConfig::release_percentage),
                      codec::field("dead_zone", &KeyConfig::dead_zone),
                      codec::field("key_data", &KeyConfig::key_data));
    bool operator==(const KeyConfig&) const = default;
};

/// Like the SE v2 key record: a fixed list of records, six key codes, plain fields.
struct Key {
    // Exactly three in JSON; the TOML reader drops surplus entries.
    std::array<KeyConfig, 3> keys{};
    std::array<KeyCode, 6> side_btn{};
    std::uint16_t jitters_elimination_time = 0;
    bool continuous_report = false;
    bool kalman_filter = false;

    // Five fields in this order, so Key's array form needs five elements in exactly this sequence.
    static constexpr auto describe = codec::record(
        "Key", codec::field("keys", &Key::keys), codec::field("side_btn", &Key::side_btn),
        codec::field("jitters_elimination_time", &Key::jitters_elimination_time),
        codec::field("continuous_report", &Key::continuous_report),
        codec::field("kalman_filter", &Key::kalman_filter));
    bool operator==(const Key&) const = default;
};

struct Light {
    std::array<Rgb, 3> led_colors{};
    std::uint8_t lighting_mode = 0;
    std::uint8_t max_brightness = 0;
    std::uint16_t sleep_time = 0;

    static constexpr auto describe =
        codec::record("Light", codec::field("led_colors", &Light::led_colors),
                      codec::field("lighting_mode", &Light::lighting_mode),
                      codec::field("max_brightness", &Light::max_brightness),
                      codec::field("sleep_time", &Light::sleep_time));
    bool operator==(const Light&) const = default;
};

/// The raw-configuration document of a keypad: {key, light}.
struct Config {
    Key key;
    Light light;

    static constexpr auto describe = codec::record("Config", codec::field("key", &Config::key),
                                                   codec::field("light", &Config::light));
    bool operator==(const Config&) const = default;
};

// Only the first key code of each key record is set; the other five, like side_btn's last four,
// keep their default. The codes 0x1D, 0x1B and 0x06 write as 29, 27 and 6.
inline Config sample_config() {
    Config c;
    const std::array<std::uint8_t, 3> first = {0x1D, 0x1B, 0x06};
    for (std::size_t i = 0; i < 3; ++i) {
        // The inner brace list fills only the first element of key_data; the rest are
        // value-initialised.
        c.key.keys[i] = {8, 8, 15, {KeyCode::from_u8(first[i])}};
    }
    // Written out, these two codes appear as 224 and 4 in the sample TOML.
    c.key.side_btn = {KeyCode::LCtrl, KeyCode::A};
    c.key.jitters_elimination_time = 15;
    c.key.continuous_report = false;
    c.key.kalman_filter = true;
    c.light.led_colors = {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}};
    c.light.lighting_mode = 3;
    c.light.max_brightness = 50;
    c.light.sleep_time = 120;
    return c;
}

// Messages name this record SOCDKeyPairs, its declared name, not SocdPair.
struct SocdPair {
    std::uint8_t key1 = 0;
    std::uint8_t key2 = 0;
    static constexpr auto describe =
        codec::record("SOCDKeyPairs", codec::field("key1", &SocdPair::key1),
                      codec::field("key2", &SocdPair::key2));
    bool operator==(const SocdPair&) const = default;
};

/// Like the keyboard and V3 records: layers of key values, a table of key values, a list.
struct Layers {
    std::array<KeyValue, 4> normal_layer{};
    std::array<std::array<KeyValue, 3>, 2> layer{};
    // A list of any length, unlike the fixed arrays; it still must be present and not null.
    std::vector<SocdPair> socd_key_pairs;
    Rgb led_color;
    // Reads from null or absence. It writes as null in JSON and is left out of the TOML text when
    // empty.
    std::optional<std::string> label;

    // array_size is passed for the two fixed arrays of key values only, which changes their length
    // errors to the "size" wording.
    static constexpr auto describe = codec::record(
        "Layers", codec::field("normal_layer", &Layers::normal_layer, codec::array_size),
        codec::field("layer", &Layers::layer, codec::array_size),
        codec::field("socd_key_pairs", &Layers::socd_key_pairs),
        codec::field("led_color", &Layers::led_color), codec::field("label", &Layers::label));
    bool operator==(const Layers&) const = default;
};

// Puts Layers under a key field, so the TOML writer places it in a [key] table; its declared name
// is Config.
struct LayersDoc {
    Layers key;
    static constexpr auto describe = codec::record("Config", codec::field("key", &LayersDoc::key));
    bool operator==(const LayersDoc&) const = default;
};

// socd_key_pairs and label stay empty, so writer tests see both in their empty forms.
inline Layers sample_layers() {
    Layers l;
    l.normal_layer = {KeyValue::keyboard(KeyCode::Z), KeyValue::none(), KeyValue::media(0xCD),
                      KeyValue::mouse(1)};
    l.layer[0] = {KeyValue::keyboard(KeyCode::A), KeyValue::none(), KeyValue::custom(7)};
    l.layer[1] = {KeyValue::none(), KeyValue::none(), KeyValue::none()};
    l.led_color = {1, 2, 3};
    return l;
}

// ---- device form: short CBOR keys and debug names ------------------------------------------

struct KeyRTConfig {
    std::uint8_t press_percentage = 0;
    std::uint8_t release_percentage = 0;
    std::uint8_t dead_zone = 0;
    // Plain bytes rather than key codes.
    std::array<std::uint8_t, 6> key_data{};

    // Each field here takes a long name and a short second name ahead of the member pointer.
    static constexpr auto describe = codec::record(
        "KeyRTConfig", codec::field("PressPercentage", "pp", &KeyRTConfig::press_percentage),
        codec::field("ReleasePercentage", "rp", &KeyRTConfig::release_percentage),
        codec::field("DeadZone", "dz", &KeyRTConfig::dead_zone),
        codec::field("KeyData", "kd", &KeyRTConfig::key_data));
    bool operator==(const KeyRTConfig&) const = default;
};

/// Like the 4-key keypad's key blob.
struct Keyboard {
    std::array<KeyRTConfig, 4> key_configs{};
    std::uint16_t jitters_elimination_time = 0;
    bool continuous_report = false;
    bool kalman_filter = false;
    bool enable_hs = false;

    static constexpr auto describe = codec::record(
        "Keyboard", codec::field("KeyConfigs", "ks", &Keyboard::key_configs),
        codec::field("JittersEliminationTime", "jet", &Keyboard::jitters_elimination_time),
        codec::field("ContinuousReport", "cr", &Keyboard::continuous_report),
        codec::field("KalmanFilter", "kf", &Keyboard::kalman_filter),
        codec::field("EnableHS", "ehs", &Keyboard::enable_hs));
    bool operator==(const Keyboard&) const = default;
};

// Four key records whose first codes are 29, 27, 6 and 25, with zeros after, plus fixed settings.
inline Keyboard default_keyboard() {
    Keyboard k;
    const std::array<std::uint8_t, 4> first = {29, 27, 6, 25};
    for (std::size_t i = 0; i < 4; ++i)
        k.key_configs[i] = {8, 8, 15, {first[i], 0, 0, 0, 0, 0}};
    k.jitters_elimination_time = 120;
    k.continuous_report = false;
    k.kalman_filter = true;
    k.enable_hs = true;
    return k;
}

/// Like the SE v2 light blob.
struct CborLight {
    // Colours held as 32-bit integers rather than Rgb records.
    std::array<std::uint32_t, 3> led_colors{};
    std::uint8_t led_mode = 0;
    std::uint8_t max_brightness = 0;
    std::uint16_t sleep_time = 0;

    static constexpr auto describe =
        codec::record("Light", codec::field("led_colors", "c", &CborLight::led_colors),
                      codec::field("led_mode", "km", &CborLight::led_mode),
                      codec::field("max_brightness", "mb", &CborLight::max_brightness),
                      codec::field("sleep_time", "st", &CborLight::sleep_time));
    bool operator==(const CborLight&) const = default;
};

/// A record of many fixed arrays of maps, like the keyboard's (arrays of 64 and 5).
struct Socd {
    std::uint8_t key1 = 0;
    std::uint8_t key2 = 0;
    // The short names are the digit strings "1" and "2".
    static constexpr auto describe =
        codec::record("SOCDPairConfig", codec::field("key1", "1", &Socd::key1),
                      codec::field("key2", "2", &Socd::key2));
    bool operator==(const Socd&) const = default;
};

struct SocdBlob {
    std::array<std::uint8_t, 8> km{};
    std::uint8_t spc = 0;
    std::array<Socd, 2> so{};
    // In this record each field's short name equals its long name.
    static constexpr auto describe = codec::record(
        "Device", codec::field("km", "km", &SocdBlob::km),
        codec::field("spc", "spc", &SocdBlob::spc), codec::field("so", "so", &SocdBlob::so));
    bool operator==(const SocdBlob&) const = default;
};

}  // namespace codec_test
