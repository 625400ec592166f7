/*
 * Reads four key status records in turn from one byte reader over the debug packet and stops at
 * the first that fails.
 */
#include "quillon4k/quillon.hpp"

namespace quillon4k::quillon {

::quillon::error::Result<DebugValues> Family::decode_debug(std::span<const std::uint8_t> data) {
    ::quillon::keypad::ByteReader r(data);
    DebugValues out;
    for (auto& key : out) {
        // Scale 1.0 leaves the press value unscaled.
        auto s = ::quillon::keypad::read_key_status(r, 1.0F, /*wide_state=*/true);
        if (!s) return std::unexpected(s.error());
        key = *s;
    }
    return out;
}

}  // namespace quillon4k::quillon
