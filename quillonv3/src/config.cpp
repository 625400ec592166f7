#include "quillonv3/config.hpp"

#include <array>

#include "quillon/codec/messages.hpp"

namespace quillonv3::config {

namespace {

// Every accepted byte in order; the refusal message lists them.
constexpr std::array<std::uint8_t, kLightingModeCount> kValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

std::expected<LightingMode, std::string> lighting_mode_from_u8(std::uint8_t value) {
    // The effect bytes run consecutively from 0. One bound test is therefore enough, and the cast
    // below always yields a declared enumerator.
    if (value >= kLightingModeCount) {
        return std::unexpected(quillon::codec::not_one_of(value, kValues));
    }
    return static_cast<LightingMode>(value);
}

}  // namespace quillonv3::config

namespace quillonv3::config {

std::expected<Device, std::string> read_device_argument(std::string_view command,
                                                        const nlohmann::json& args) {
    return quillon::codec::json::read_argument<Device>(command, "config", args);
}

}  // namespace quillonv3::config
