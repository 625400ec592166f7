/*
 * Formats the error variant for display in two styles. to_string gives a short snake_case code,
 * plus the key, data or packet id where the variant carries them. debug gives a constructor-like
 * form that nests the debug text of the held I/O error, packet or UTF-8 error. Both dispatch with
 * std::visit, using one lambda per alternative.
 */
#include "quillon/error.hpp"

#include <fmt/format.h>

namespace quillon::error {

namespace {

// Combines the lambdas into one callable, so std::visit picks the overload that matches the held
// alternative; the deduction guide below lets overloaded{...} deduce its bases.
template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace

std::string IoError::debug() const {
    // Starts as "Other", so any kind not matched below still prints.
    const char* kind_name = "Other";
    switch (kind) {
        case Kind::UnexpectedEof:
            kind_name = "UnexpectedEof";
            break;
        case Kind::TimedOut:
            kind_name = "TimedOut";
            break;
        case Kind::Other:
            break;
    }
    // Doubled braces are fmt escapes for a literal { and }; the message is inserted between the
    // quotes without escaping.
    return fmt::format("Error {{ kind: {}, message: \"{}\" }}", kind_name, message);
}

// The CBOR reason and the I/O error are not shown here; only debug prints them.
std::string Error::to_string() const {
    // std::visit needs a lambda for every alternative of v_, so a new alternative fails
    // compilation until both visitors handle it.
    return std::visit(
        overloaded{
            [](const InvalidPacket&) -> std::string { return "invalid_packet"; },
            [](const EmptyConfig&) -> std::string { return "empty_config"; },
            [](const Disconnect&) -> std::string { return "device_disconnected"; },
            [](const ConfigCborParseFailed&) -> std::string { return "config_cbor_parse_failed"; },
            [](const ConfigDataCheckFailed& e) -> std::string {
                return fmt::format("config_data_check_failed, key: {}, data: {}", e.key, e.data);
            },
            [](const ReadFailed&) -> std::string { return "read_packet_failed"; },
            [](const UnexceptedResponse& e) -> std::string {
                return fmt::format("unexcepted_response, packet_id: {}", e.packet.id);
            },
            [](const Utf8Error& e) -> std::string { return e.error.to_string(); },
            [](const Other& e) -> std::string { return std::string(e.text); },
        },
        v_);
}

std::string Error::debug() const {
    return std::visit(
        overloaded{
            [](const InvalidPacket&) -> std::string { return "InvalidPacket"; },
            [](const EmptyConfig&) -> std::string { return "EmptyConfig"; },
            [](const Disconnect&) -> std::string { return "Disconnect"; },
            [](const ConfigCborParseFailed& e) -> std::string {
                return fmt::format("ConfigCborParseFailed({})", e.reason);
            },
            [](const ConfigDataCheckFailed& e) -> std::string {
                return fmt::format("ConfigDataCheckFailed(\"{}\", {})", e.key, e.data);
            },
            [](const ReadFailed& e) -> std::string {
                return fmt::format("ReadFailed({})", e.io.debug());
            },
            [](const UnexceptedResponse& e) -> std::string {
                return fmt::format("UnexceptedResponse({})", e.packet.debug());
            },
            [](const Utf8Error& e) -> std::string {
                return fmt::format("Utf8Error({})", e.error.debug());
            },
            [](const Other& e) -> std::string { return fmt::format("Other(\"{}\")", e.text); },
        },
        v_);
}

}  // namespace quillon::error
