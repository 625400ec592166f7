/*
 * Decodes three status bytes (key, hall, enabled, in that order, each true when nonzero) into a
 * DeviceStatus with no light value; fewer bytes fail, and extra bytes are ignored.
 */
#include "larkspire/frame.hpp"

namespace larkspire::frame {

quillon::error::Result<DeviceStatus> decode_status(std::span<const std::uint8_t> payload) {
    quillon::keypad::ByteReader r(payload);
    std::array<bool, 3> flags{};
    for (auto& f : flags) {
        auto b = r.u8();
        if (!b) return std::unexpected(b.error());
        f = *b != 0;
    }
    return DeviceStatus{
        .key = flags[0], .light = std::nullopt, .hall = flags[1], .enabled = flags[2]};
}

}  // namespace larkspire::frame
