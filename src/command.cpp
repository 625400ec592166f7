#include "quillon_configurator/command.hpp"

#include <fmt/format.h>

namespace quillon_configurator::dispatch {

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
    // Only a string is a byte list here; anything else fails with the reader's text.
    auto text = quillon::codec::json::read<std::string>(*found);
    if (!text) return refuse(text.error());
    return type{std::vector<std::uint8_t>(text->begin(), text->end())};
}

}  // namespace quillon_configurator::dispatch
