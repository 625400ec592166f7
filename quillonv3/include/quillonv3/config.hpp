#pragma once
// Interface-form records of the V3 keypad. For now only its lighting effect, which the SE v2.1
// keypad shares: one byte, 0 to 10, written and read as its plain number.

#include <cstdint>
#include <expected>
#include <string>

#include "quillon/codec/codec.hpp"

namespace quillonv3::config {

enum class LightingMode : std::uint8_t {
    Off = 0,
    Calibration = 1,
    Error = 2,
    Solid = 3,
    RainbowMode = 4,
    RainbowFlowMode = 5,
    PressRadianceMode = 6,
    BreatheGlowMode = 7,
    BreatheGlowAsyncMode = 8,
    RainDropMode = 9,
    TapToGlowMode = 10,
};

/// Number of effects: the bytes 0 to 10 name one.
inline constexpr std::uint8_t kLightingModeCount = 11;

/// The effect of this byte, or the reader's message for a byte that names none:
/// "invalid value: 11, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10".
std::expected<LightingMode, std::string> lighting_mode_from_u8(std::uint8_t value);

}  // namespace quillonv3::config

// ---- encodings ------------------------------------------------------------------------------
// An effect is its plain number in JSON and TOML. Reading takes a byte first (the reader's own
// u8 rule and messages) and then refuses a byte that names no effect. A record without its
// effect field fails like any record without a field: "missing field `lighting_mode`".

namespace quillon::codec {

/// One byte, 0 to the last effect; anything else is refused with the list of effects.
template <>
struct Codec<quillonv3::config::LightingMode>
    : ByteEnumCodec<quillonv3::config::LightingMode, quillonv3::config::kLightingModeCount - 1> {};

}  // namespace quillon::codec
