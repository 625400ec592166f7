#pragma once
// The 4-key keypad driver.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "quillon/keypad_driver.hpp"
#include "quillon/models.hpp"
#include "quillon4k/cbor.hpp"

namespace quillon4k::quillon {

/// Live values: the four hall keys in order.
using DebugValues = std::array<::quillon::models::KeyRTStatus, 4>;

struct Family {
    static constexpr std::string_view kLogTarget = "quillon4k::quillon";
    static constexpr std::string_view kSourceDir = "quillonv2";
    static constexpr ::quillon::keypad::CheckLines kCheckLines = {
        49, 62, 80, 100, 148, 162, 174, 186, 198, 210, 222, 234, 246, 258, 270};
    static constexpr bool kLargeSets = false;
    static constexpr ::quillon::log::Level kConfigLogLevel = ::quillon::log::Level::debug;

    using Keyboard = cbor::Keyboard;
    using Light = cbor::Light;
    using DebugValues = quillon::DebugValues;

    /// Four 8-byte records: adc, linear, press value (unscaled), state (u16 each, big-endian).
    static ::quillon::error::Result<DebugValues> decode_debug(std::span<const std::uint8_t> data);
};

template <::quillon::device::Device D>
using Quillon = ::quillon::keypad::Quillon<D, Family>;

}  // namespace quillon4k::quillon
