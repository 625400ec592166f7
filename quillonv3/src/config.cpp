#include "quillonv3/config.hpp"

#include <array>

#include "quillon/codec/messages.hpp"

namespace quillonv3::config {

namespace {

constexpr std::array<std::uint8_t, kLightingModeCount> kValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

std::expected<LightingMode, std::string> lighting_mode_from_u8(std::uint8_t value) {
    if (value >= kLightingModeCount) {
        return std::unexpected(quillon::codec::not_one_of(value, kValues));
    }
    return static_cast<LightingMode>(value);
}

}  // namespace quillonv3::config

namespace quillon::codec {

using Mode = quillonv3::config::LightingMode;

bool Codec<Mode>::read_json(const json::Node& node, Mode& out, json::Reader& r) {
    std::uint8_t byte = 0;
    if (!json::read_integer(node, byte, r)) return false;
    auto mode = quillonv3::config::lighting_mode_from_u8(byte);
    if (!mode) return r.custom(node, std::move(mode.error()));
    out = *mode;
    return true;
}

void Codec<Mode>::write_json(std::string& out, Mode value) {
    json::write_unsigned(out, static_cast<std::uint8_t>(value));
}

bool Codec<Mode>::read_toml(const ::toml::node& node, Mode& out, toml::Reader& r) {
    std::uint8_t byte = 0;
    if (!toml::read_integer(node, byte, r)) return false;
    auto mode = quillonv3::config::lighting_mode_from_u8(byte);
    if (!mode) return r.fail(node, std::move(mode.error()));
    out = *mode;
    return true;
}

toml::Value Codec<Mode>::to_toml(Mode value) {
    return toml::Value::integer(static_cast<std::uint8_t>(value));
}

}  // namespace quillon::codec
