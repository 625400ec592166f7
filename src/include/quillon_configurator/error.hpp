#pragma once
// The application error every command returns. It reaches the interface as the object
// {"type": tag, "data": text}; "data" is absent for the three variants that wrap nothing.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hid_iap/error.hpp"
#include "quillon/error.hpp"
#include "sorrel_studio_iap/error.hpp"

namespace quillon_configurator::error {

struct SorrelIap {
    sorrel_studio_iap::error::IAPError error;
    bool operator==(const SorrelIap&) const = default;
};
struct Iap {
    hid_iap::error::Error error;
    bool operator==(const Iap&) const = default;
};
struct DeviceError {
    quillon::error::Error error;
    bool operator==(const DeviceError&) const = default;
};
/// An HTTP client failure, by its message.
struct Network {
    std::string message;
    bool operator==(const Network&) const = default;
};
/// A file input or output failure, by its message.
struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
};
struct DeviceNotFound {
    bool operator==(const DeviceNotFound&) const = default;
};
/// The family's device slot is empty.
struct DeviceDisconnected {
    bool operator==(const DeviceDisconnected&) const = default;
};
/// A failure of the desktop layer (windows, dialogs, settings store), by its message.
struct Framework {
    std::string message;
    bool operator==(const Framework&) const = default;
};
struct InvalidFirmware {
    bool operator==(const InvalidFirmware&) const = default;
};

inline constexpr std::string_view kFrameworkTag = "framework";

class Error {
  public:
    using Variant = std::variant<SorrelIap, Iap, DeviceError, Network, Io, DeviceNotFound,
                                 DeviceDisconnected, Framework, InvalidFirmware>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> Error(T&& v)
        : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)
    // Wrapped errors convert without loss, so a command propagates them unchanged.
    Error(quillon::error::Error e) : v_(DeviceError{std::move(e)}) {}             // NOLINT
    Error(hid_iap::error::Error e) : v_(Iap{std::move(e)}) {}                     // NOLINT
    Error(sorrel_studio_iap::error::IAPError e) : v_(SorrelIap{std::move(e)}) {}  // NOLINT

    const Variant& variant() const { return v_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }

    std::string_view tag() const;
    /// The wrapped error's text; nothing for DeviceNotFound, DeviceDisconnected, InvalidFirmware.
    std::optional<std::string> data() const;
    nlohmann::json to_json() const;

    bool operator==(const Error&) const = default;

  private:
    Variant v_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace quillon_configurator::error
