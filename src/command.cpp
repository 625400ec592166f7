#include "quillon_configurator/command.hpp"

#include <fmt/format.h>

namespace quillon_configurator::dispatch {

namespace {

/// A byte list borrowed from the call: only a string is one (its UTF-8 bytes); an array of
/// numbers, like any other value, is refused as "invalid type: sequence, expected a borrowed
/// byte array".
struct BorrowedBytes {
    static bool read_json(const quillon::codec::json::Node& node, std::vector<std::uint8_t>& out,
                          quillon::codec::json::Reader& r) {
        if (node.kind != quillon::codec::json::Node::Kind::String)
            return r.invalid_type(node, "a borrowed byte array");
        out.assign(node.string.begin(), node.string.end());
        return true;
    }
};

}  // namespace

Obtained<OptionalBytes::type> OptionalBytes::obtain(const Call& call) const {
    const auto refuse = [&](std::string_view detail) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, detail));
    };
    if (call.payload.is_binary()) {
        return refuse(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload",
            call.command, key));
    }
    if (!call.payload.is_object()) return type{};
    const auto found = call.payload.find(key);
    if (found == call.payload.end() || found->is_null()) return type{};
    auto bytes = quillon::codec::json::read<std::vector<std::uint8_t>, BorrowedBytes>(*found);
    if (!bytes) return refuse(bytes.error());
    return type{std::move(*bytes)};
}

}  // namespace quillon_configurator::dispatch
