#pragma once
// The SE v2.1 keypad driver.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "quillon/keypad_driver.hpp"
#include "quillon/models.hpp"
#include "quillonv21se/cbor.hpp"

namespace quillonv21se::quillon {

/// Live values: the three hall keys and the states of the three ordinary keys.
struct DebugValues21se {
    std::array<::quillon::models::KeyRTStatus, 3> keys{};
    std::array<::quillon::models::KeyState, 3> btns{};

    static constexpr auto describe = ::quillon::codec::record(
        "DebugValues21se", ::quillon::codec::field("keys", &DebugValues21se::keys),
        ::quillon::codec::field("btns", &DebugValues21se::btns));
    bool operator==(const DebugValues21se&) const = default;
};

struct Family {
    static constexpr std::string_view kLogTarget = "quillonv21se::quillon";
    static constexpr std::string_view kSourceDir = "quillonv21se";
    static constexpr ::quillon::keypad::CheckLines kCheckLines = {
        49, 62, 80, 104, 152, 166, 178, 190, 202, 214, 226, 238, 250, 262, 274};
    static constexpr bool kLargeSets = true;
    static constexpr ::quillon::log::Level kConfigLogLevel = ::quillon::log::Level::info;

    using Keyboard = cbor::Keyboard;
    using Light = cbor::Light;
    using DebugValues = DebugValues21se;

    /// Three 7-byte key records (adc, linear, press value in half percent, one state byte),
    /// then the three ordinary keys' states, one byte each.
    static ::quillon::error::Result<DebugValues> decode_debug(std::span<const std::uint8_t> data);
};

template <::quillon::device::Device D>
using Quillon = ::quillon::keypad::Quillon<D, Family>;

}  // namespace quillonv21se::quillon
