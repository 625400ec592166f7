#pragma once
// A key combination in the shape of a six-key keyboard report: modifier bits and up to six
// further key codes. Converts between the six key codes of the interface and the six-byte
// binding a second-generation keypad stores per key.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillon/keycode.hpp"

namespace quillon::kbreport {

using keycode::KeyCode;

struct KbReport {
    /// Non-modifier key codes in the order they were added; 0 marks a free slot and the used
    /// slots always come first.
    std::array<std::uint8_t, 6> keys{};
    /// Bit i set: the modifier 0xE0 + i is part of the combination.
    std::uint8_t modifier = 0;

    /// Adds a key: 0x00 to 0x03 are ignored, modifiers set their bit, a code already present
    /// stands once, and a seventh key is dropped.
    void pressed(KeyCode code);

    /// The empty report with `pressed` applied to `KeyCode::from_u8` of each byte in order.
    static KbReport from_bytes(std::span<const std::uint8_t, 6> bytes);
    /// The modifiers (0xE0 + i for each set bit i, ascending), then every used slot.
    std::vector<KeyCode> to_key_code_list() const;
    /// The first six entries of `to_key_code_list`, filled up with `None`.
    std::array<KeyCode, 6> to_key_codes() const;
    /// The same six entries as bytes: the binding a keypad stores.
    std::array<std::uint8_t, 6> to_bytes() const;

    bool operator==(const KbReport&) const = default;
};

}  // namespace quillon::kbreport
