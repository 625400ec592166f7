/*
 * Turns the 4-key keypad's interface records into device records and wraps the generic CBOR
 * encode, decode and debug codecs for them. Each binding is run through a key report, so the six
 * stored bytes are that report's bytes rather than the codes copied place by place. Colours are
 * packed into 24-bit numbers with a zero top byte. Each conversion starts from a default device
 * record and overwrites it field by field from the interface record.
 */
#include "quillon4k/cbor.hpp"

#include "quillon/kbreport.hpp"

namespace quillon4k::cbor {

namespace {

using quillon::kbreport::KbReport;
using quillon::keycode::KeyCode;

// Each code is fed into a fresh report in array order, and the report's bytes are returned. The
// report decides where each code lands, so the output does not mirror the input positions.
std::array<std::uint8_t, 6> binding(const std::array<KeyCode, 6>& codes) {
    KbReport report;
    for (KeyCode code : codes)
        report.pressed(code);
    return report.to_bytes();
}

// Gives a key with the struct's default thresholds of 8, 8 and 15 and the report bytes of one
// code.
KeyRTConfig default_key(KeyCode code) {
    KeyRTConfig key;
    key.key_data = code.to_report().to_bytes();
    return key;
}

// Red goes in bits 16 to 23, green in bits 8 to 15 and blue in bits 0 to 7, with the top byte left
// at zero. For example, {255, 0, 0} gives 0xFF0000, the default high speed colour.
std::uint32_t pack(const config::Rgb& color) {
    return std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
}

}  // namespace

std::array<KeyRTConfig, 4> Keyboard::default_key_configs() {
    return {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C),
            default_key(KeyCode::V)};
}

Keyboard Keyboard::from(const config::Key& key) {
    Keyboard device;
    // The loop runs over the device's four places and reads key.keys at the same index; both
    // arrays have four entries.
    for (std::size_t i = 0; i < device.key_configs.size(); ++i) {
        const config::KeyConfig& from = key.keys[i];
        device.key_configs[i] = KeyRTConfig{from.press_percentage, from.release_percentage,
                                            from.dead_zone, binding(from.key_data)};
    }
    device.jitters_elimination_time = key.jitters_elimination_time;
    device.continuous_report = key.continuous_report;
    device.kalman_filter = key.kalman_filter;
    device.enable_hs = key.enable_hs;
    return device;
}

Light Light::from(const config::Light& light) {
    Light device;
    for (std::size_t i = 0; i < device.led_colors.size(); ++i) {
        device.led_colors[i] = pack(light.led_colors[i]);
    }
    // The enum's underlying byte is stored as it is. The interface type can only hold 0 to 11 once
    // read through its codec or try_from.
    device.led_mode = static_cast<std::uint8_t>(light.lighting_mode);
    device.led_mode_sleep = static_cast<std::uint8_t>(light.lighting_mode_sleep);
    // The remaining numbers are copied without a range check, and each has the same width on both
    // sides.
    device.max_brightness = light.max_brightness;
    device.sleep_time = light.sleep_time;
    device.rainbow_flow_speed = light.rainbow_flow_speed;
    device.color_change_rate = light.color_change_rate;
    device.is_flow_delay = light.is_flow_delay;
    device.rainbow_speed = light.rainbow_speed;
    device.breathing_speed = light.breathing_speed;
    device.max_keep_time = light.max_keep_time;
    device.min_keep_time = light.min_keep_time;
    device.breaths_before_color_switch = light.breaths_before_color_switch;
    device.rain_drop_speed = light.rain_drop_speed;
    device.random_rain_chance = light.random_rain_chance;
    device.tap_to_glow_speed = light.tap_to_glow_speed;
    device.max_lum_freeze_time = light.max_lum_freeze_time;
    device.change_color_when_pressed = light.change_color_when_pressed;
    device.random_color_mode = light.random_color_mode;
    device.speed_light_mode_speed = light.speed_light_mode_speed;
    device.attenuation_speed = light.attenuation_speed;
    device.increase_difficulty = light.increase_difficulty;
    device.low_speed_color = pack(light.low_speed_color);
    device.high_speed_color = pack(light.high_speed_color);
    return device;
}

// Field order and the short map keys come from the Describe specialisation in cbor.hpp.
std::vector<std::uint8_t> to_cbor(const Keyboard& keyboard) {
    return quillon::codec::cbor::encode(keyboard);
}

std::vector<std::uint8_t> to_cbor(const Light& light) {
    return quillon::codec::cbor::encode(light);
}

quillon::error::Result<Keyboard> keyboard_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Keyboard>(blob);
}

quillon::error::Result<Light> light_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Light>(blob);
}

// The output is built from the record names and the long debug names in Describe. The tests
// compare this text character for character.
std::string debug(const Keyboard& keyboard) {
    return quillon::codec::to_debug(keyboard);
}

std::string debug(const Light& light) {
    return quillon::codec::to_debug(light);
}

}  // namespace quillon4k::cbor
