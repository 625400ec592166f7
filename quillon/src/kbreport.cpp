/*
 * Builds and converts a keyboard report held as a modifier bit mask plus key slots. pressed is the
 * one path that fills it, and from_bytes and to_report go through it. The conversions list
 * modifiers first, then keys, and keep at most six.
 */
#include "quillon/kbreport.hpp"

#include <algorithm>

namespace quillon::kbreport {

void KbReport::pressed(KeyCode code) {
    const std::uint8_t value = code.value();
    // Bytes 0x00 to 0x03 are never stored.
    if (value <= 0x03) return;
    if (value >= 0xE0 && value <= 0xE7) {
        // Bytes 0xE0 to 0xE7 set bit value - 0xE0; e.g. 0xE2 sets 0x04.
        modifier = static_cast<std::uint8_t>(modifier | (1u << (value - 0xE0)));
        return;
    }
    // A repeated key is ignored, and once no slot is zero, further keys are dropped.
    if (std::find(keys.begin(), keys.end(), value) != keys.end()) return;
    auto free = std::find(keys.begin(), keys.end(), std::uint8_t{0});
    if (free != keys.end()) *free = value;
}

KbReport KbReport::from_bytes(std::span<const std::uint8_t, 6> bytes) {
    KbReport report;
    for (std::uint8_t byte : bytes)
        report.pressed(KeyCode::from_u8(byte));
    return report;
}

std::vector<KeyCode> KbReport::to_key_code_list() const {
    std::vector<KeyCode> list;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((modifier >> bit) & 1u)
            list.push_back(KeyCode::from_u8(static_cast<std::uint8_t>(0xE0 + bit)));
    }
    for (std::uint8_t key : keys) {
        if (key != 0) list.push_back(KeyCode::from_u8(key));
    }
    return list;
}

std::array<KeyCode, 6> KbReport::to_key_codes() const {
    std::array<KeyCode, 6> codes{};
    const std::vector<KeyCode> list = to_key_code_list();
    // A modifier set in the mask takes one of the six places ahead of the keys; any extra entries
    // are cut off.
    std::copy_n(list.begin(), std::min<std::size_t>(list.size(), codes.size()), codes.begin());
    return codes;
}

std::array<std::uint8_t, 6> KbReport::to_bytes() const {
    std::array<std::uint8_t, 6> bytes{};
    const std::array<KeyCode, 6> codes = to_key_codes();
    for (std::size_t i = 0; i < codes.size(); ++i)
        bytes[i] = codes[i].value();
    return bytes;
}

}  // namespace quillon::kbreport
