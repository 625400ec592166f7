/*
 * Holds the out-of-line helpers of the bootloader client: the acknowledgement check and the
 * message for a word reply that came back short.
 */
#include "sorrel_studio_iap/iap.hpp"

#include <fmt/format.h>

namespace sorrel_studio_iap::iap {

bool check_ack_header(std::span<const std::uint8_t, 4> reply, Command command) {
    const std::uint32_t got = (std::uint32_t{reply[0]} << 24) | (std::uint32_t{reply[1]} << 16) |
                              (std::uint32_t{reply[2]} << 8) | std::uint32_t{reply[3]};
    // For command A2 the wanted word is 0x5AA2FF00, and the reply bytes are packed big-endian in
    // the same way.
    const std::uint32_t want =
        0x5A00FF00u | (std::uint32_t{static_cast<std::uint8_t>(command)} << 16);
    return got == want;
}

std::string short_reply_message(std::size_t delivered) {
    if (delivered < 4) return "bad offset 4";
    // A reply that delivered 6 bytes gives "type is too big (4) for 2".
    return fmt::format("type is too big (4) for {}", delivered - 4);
}

}  // namespace sorrel_studio_iap::iap
