/*
 * Turns an old-bootloader command into the word used in error texts, and each error alternative
 * into its message; a failed command's message carries that word, as in "command failed Erase".
 */
#include "hid_iap/error.hpp"

namespace hid_iap {

std::string_view iap::name(IAPCommand command) {
    switch (command) {
        case IAPCommand::Program:
            return "Program";
        case IAPCommand::Erase:
            return "Erase";
        case IAPCommand::Verify:
            return "Verify";
        case IAPCommand::End:
            return "End";
    }
    // A byte outside the four named commands, cast to the enum, leaves the switch and reads
    // "Unknown".
    return "Unknown";
}

std::string error::Error::to_string() const {
    struct Visitor {
        std::string operator()(const CommandFailed& e) const {
            return "command failed " + std::string(iap::name(e.command));
        }
        std::string operator()(const Hid&) const { return "device_disconnected"; }
        std::string operator()(const NoFirmwareData&) const { return "no_firmware_data"; }
        std::string operator()(const InvalidState& e) const { return std::string(e.text); }
    };
    // Visitor needs one overload for each alternative in v_, or std::visit does not compile.
    return std::visit(Visitor{}, v_);
}

}  // namespace hid_iap
