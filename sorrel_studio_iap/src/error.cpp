/*
 * Renders each kind of client error as one line of text by visiting the variant, with one case per
 * alternative.
 */
#include "sorrel_studio_iap/error.hpp"

#include <fmt/format.h>

namespace sorrel_studio_iap::error {

std::string IAPError::to_string() const {
    struct Visitor {
        std::string operator()(const Device& e) const {
            return "device error: " + e.error.to_string();
        }
        std::string operator()(const Io& e) const { return "io error: " + e.message; }
        std::string operator()(const InvalidData& e) const { return "invalid data, " + e.message; }
        std::string operator()(const AckHeader& e) const {
            // Both fields are single bytes but are printed eight digits wide, so command A5 shows
            // as 0x000000A5.
            return fmt::format("ack header error: expected 0x{:08X}, actual 0x{:08X}", e.expected,
                               e.actual);
        }
        std::string operator()(const Crc& e) const {
            return fmt::format("crc error: address: 0x{:08X}, expected 0x{:08X}, actual 0x{:08X}",
                               e.address, e.expected, e.actual);
        }
        std::string operator()(const BufferFull&) const { return "buffer full"; }
    };
    // std::visit picks the overload for the held alternative, so every variant alternative needs a
    // case here for this to compile.
    return std::visit(Visitor{}, v_);
}

}  // namespace sorrel_studio_iap::error
