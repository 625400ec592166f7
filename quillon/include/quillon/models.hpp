#pragma once
// The live reading of one key, as the drivers' debug-value requests return it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillon/codec/codec.hpp"

namespace quillon::models {

/// Whether a key counts as pressed; one byte on the device.
enum class KeyState : std::uint8_t { Pressed = 0, Released = 1, Calibrating = 2 };

/// The state of a byte, or nothing for any other value (drivers refuse those).
constexpr std::optional<KeyState> key_state_from_u8(std::uint8_t byte) {
    if (byte > 2) return std::nullopt;
    return static_cast<KeyState>(byte);
}

std::string_view key_state_name(KeyState state);

}  // namespace quillon::models

namespace quillon::codec {

/// A key state is written as its one-digit number; the interface never sends it back.
template <>
struct Codec<models::KeyState> {
    static void write_json(std::string& out, models::KeyState state) {
        json::write_unsigned(out, static_cast<std::uint8_t>(state));
    }
    static void debug(std::string& out, models::KeyState state) {
        out += models::key_state_name(state);
    }
};

}  // namespace quillon::codec

namespace quillon::models {

struct KeyRTStatus {
    std::uint16_t adc_value = 0;     // raw reading of the hall sensor
    std::uint16_t linear_value = 0;  // the reading after the device's linearisation
    float press_percentage = 0;      // how far the key is pressed
    KeyState key_state = KeyState::Pressed;

    static constexpr auto describe =
        codec::record("KeyRTStatus", codec::field("adc_value", &KeyRTStatus::adc_value),
                      codec::field("linear_value", &KeyRTStatus::linear_value),
                      codec::field("press_percentage", &KeyRTStatus::press_percentage),
                      codec::field("key_state", &KeyRTStatus::key_state));

    bool operator==(const KeyRTStatus&) const = default;
};

}  // namespace quillon::models
