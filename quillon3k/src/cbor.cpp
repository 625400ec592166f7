/*
 * Converts the SE v2 keypad's interface records into device records, and turns device records into
 * CBOR blobs, back again, and into debug text. Keyboard::from and Light::from go one way only;
 * Key::try_from and Light::try_from in config.cpp go back. Key combinations become 6-byte report
 * bindings through KbReport, and each color becomes one 32-bit word with 0xFF in its top byte.
 * Encoding, decoding and debug text all go through the shared quillon codec.
 */
#include "quillon3k/cbor.hpp"

#include "quillon/kbreport.hpp"

namespace quillon3k::cbor {

namespace {

using quillon::kbreport::KbReport;
using quillon::keycode::KeyCode;

// Each of the six codes goes to report.pressed in order, and the report's bytes become the device
// binding; Key::try_from reverses this with to_key_codes.
std::array<std::uint8_t, 6> binding(const std::array<KeyCode, 6>& codes) {
    KbReport report;
    for (KeyCode code : codes)
        report.pressed(code);
    return report.to_bytes();
}

KeyRTConfig default_key(KeyCode code) {
    KeyRTConfig key;
    // Only the binding is set; the thresholds keep KeyRTConfig's defaults, which the debug test
    // shows as 10, 10 and 20.
    key.key_data = code.to_report().to_bytes();
    return key;
}

std::uint32_t pack(const config::Rgb& color) {
    // Example: Rgb{255, 0, 0} packs to 0xFF000000 | 0xFF0000 = 0xFFFF0000. unpack in config.cpp
    // drops the top byte again.
    return std::uint32_t{0xFF} << 24 | std::uint32_t{color.red} << 16 |
           std::uint32_t{color.green} << 8 | color.blue;
}

}  // namespace

std::array<KeyRTConfig, 3> Keyboard::default_key_configs() {
    return {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C)};
}

std::array<std::uint8_t, 6> Keyboard::default_side_btn() {
    return KeyCode(KeyCode::Escape).to_report().to_bytes();
}

Keyboard Keyboard::from(const config::Key& key) {
    Keyboard device;
    for (std::size_t i = 0; i < device.key_configs.size(); ++i) {
        const config::KeyConfig& from = key.keys[i];
        device.key_configs[i] = KeyRTConfig{from.press_percentage, from.release_percentage,
                                            from.dead_zone, binding(from.key_data)};
    }
    device.side_btn_key_data = binding(key.side_btn);
    device.jitters_elimination_time = key.jitters_elimination_time;
    device.continuous_report = key.continuous_report;
    device.kalman_filter = key.kalman_filter;
    return device;
}

Light Light::from(const config::Light& light) {
    Light device;
    for (std::size_t i = 0; i < device.led_colors.size(); ++i) {
        device.led_colors[i] = pack(light.led_colors[i]);
    }
    // Every enum value is 0 to 3, so the device byte is always one that Light::try_from accepts.
    device.led_mode = static_cast<std::uint8_t>(light.lighting_mode);
    device.max_brightness = light.max_brightness;
    device.sleep_time = light.sleep_time;
    return device;
}

std::vector<std::uint8_t> to_cbor(const Keyboard& keyboard) {
    return quillon::codec::cbor::encode(keyboard);
}

std::vector<std::uint8_t> to_cbor(const Light& light) {
    return quillon::codec::cbor::encode(light);
}

// The tests show that reordered keys, indefinite-length maps and zero padding decode, and that
// every truncated prefix fails as ConfigCborParseFailed.
quillon::error::Result<Keyboard> keyboard_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Keyboard>(blob);
}

quillon::error::Result<Light> light_from_cbor(std::span<const std::uint8_t> blob) {
    return quillon::codec::cbor::decode_config<Light>(blob);
}

std::string debug(const Keyboard& keyboard) {
    return quillon::codec::to_debug(keyboard);
}

std::string debug(const Light& light) {
    return quillon::codec::to_debug(light);
}

}  // namespace quillon3k::cbor
