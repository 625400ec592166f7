#pragma once
// The SE v2 3-key keypad driver.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "quillon/keypad_driver.hpp"
#include "quillon/models.hpp"
#include "quillon3k/cbor.hpp"

namespace quillon3k::quillon {

/// Live values: the three hall keys and the side button's state.
struct DebugValues3k {
    std::array<::quillon::models::KeyRTStatus, 3> key{};
    ::quillon::models::KeyState btn = ::quillon::models::KeyState::Pressed;

    static constexpr auto describe = ::quillon::codec::record(
        "DebugValues3k", ::quillon::codec::field("key", &DebugValues3k::key),
        ::quillon::codec::field("btn", &DebugValues3k::btn));
    bool operator==(const DebugValues3k&) const = default;
};

struct Family {
    static constexpr std::string_view kLogTarget = "quillon3k::quillon";
    static constexpr std::string_view kSourceDir = "quillonv2se";
    static constexpr ::quillon::keypad::CheckLines kCheckLines = {
        49, 62, 80, 101, 149, 163, 175, 187, 199, 211, 223, 235, 247, 259, 271};
    static constexpr bool kLargeSets = true;
    static constexpr ::quillon::log::Level kConfigLogLevel = ::quillon::log::Level::info;

    using Keyboard = cbor::Keyboard;
    using Light = cbor::Light;
    using DebugValues = DebugValues3k;

    /// Three 8-byte key records as on the 4-key keypad, then the side button's state (u16).
    static ::quillon::error::Result<DebugValues> decode_debug(std::span<const std::uint8_t> data);
};

template <::quillon::device::Device D>
using Quillon = ::quillon::keypad::Quillon<D, Family>;

}  // namespace quillon3k::quillon
