/*
 * Decodes the SE v2.1 live-value report from one shared cursor: first three hall-key records, then
 * three one-byte states of the ordinary keys, in that order.
 */
#include "quillonv21se/quillon.hpp"

namespace quillonv21se::quillon {

::quillon::error::Result<DebugValues21se> Family::decode_debug(std::span<const std::uint8_t> data) {
    ::quillon::keypad::ByteReader r(data);
    DebugValues21se out;
    for (auto& key : out.keys) {
        // 0.5F turns the press value, counted in half percent, into percent.
        auto s = ::quillon::keypad::read_key_status(r, 0.5F, /*wide_state=*/false);
        // The first record that fails to read ends decoding with its error, so no partial values
        // are returned.
        if (!s) return std::unexpected(s.error());
        key = *s;
    }
    for (auto& btn : out.btns) {
        auto b = ::quillon::keypad::read_key_state(r, /*wide=*/false);
        if (!b) return std::unexpected(b.error());
        btn = *b;
    }
    return out;
}

}  // namespace quillonv21se::quillon
