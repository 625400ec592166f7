/*
 * Decodes the SE v2 debug report. Three key status records are read in order from one ByteReader,
 * then the side button's wide state. The first read error is returned, and no partial values come
 * back.
 */
#include "quillon3k/quillon.hpp"

namespace quillon3k::quillon {

::quillon::error::Result<DebugValues3k> Family::decode_debug(std::span<const std::uint8_t> data) {
    ::quillon::keypad::ByteReader r(data);
    DebugValues3k out;
    for (auto& key : out.key) {
        auto s = ::quillon::keypad::read_key_status(r, 1.0F, /*wide_state=*/true);
        if (!s) return std::unexpected(s.error());
        key = *s;
    }
    auto btn = ::quillon::keypad::read_key_state(r, /*wide=*/true);
    if (!btn) return std::unexpected(btn.error());
    out.btn = *btn;
    return out;
}

}  // namespace quillon3k::quillon
