#pragma once

#include <concepts>
#include <optional>

namespace quillon_configurator {

/// A device slot holding an optional `Client`: `lock()` takes the slot's lock and answers a
/// handle that reads as the optional client while it holds the lock.
template <class S, class Client>
concept SlotOf = requires(S& slot) {
    { *slot.lock() } -> std::same_as<std::optional<Client>&>;
};

}  // namespace quillon_configurator
