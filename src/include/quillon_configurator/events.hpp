#pragma once
// Events from the native side to the pages. The desktop layer implements the sink over its
// windows; commands only name the event and its JSON payload.

#include <nlohmann/json.hpp>

#include <string_view>

#include "quillon_configurator/error.hpp"

namespace quillon_configurator::events {

class EventSink {
  public:
    virtual ~EventSink() = default;
    /// Sends the event with its payload to every window. May be called from any thread; the
    /// sink hands it to the GUI thread. Fails with the desktop layer's `Framework` error.
    virtual error::Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace quillon_configurator::events
