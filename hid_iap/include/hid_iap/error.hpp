#pragma once
// Errors of the old-bootloader client.

#include <string>
#include <string_view>
#include <variant>

#include "hid_iap/iap_command.hpp"

namespace hid_iap::error {

/// The bootloader did not accept a request.
struct CommandFailed {
    iap::IAPCommand command;
    bool operator==(const CommandFailed&) const = default;
};
/// Any failure of the HID library; its own text is dropped.
struct Hid {
    bool operator==(const Hid&) const = default;
};
struct NoFirmwareData {
    bool operator==(const NoFirmwareData&) const = default;
};
struct InvalidState {
    std::string_view text;  // "IAP is not in programming state" / "... verifying state"
    bool operator==(const InvalidState&) const = default;
};

inline constexpr std::string_view kNotProgramming = "IAP is not in programming state";
inline constexpr std::string_view kNotVerifying = "IAP is not in verifying state";

class Error {
  public:
    using Variant = std::variant<CommandFailed, Hid, NoFirmwareData, InvalidState>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> Error(T&& v)
        : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

    const Variant& variant() const { return v_; }

    /// "command failed Erase", "device_disconnected", "no_firmware_data", or the state text.
    std::string to_string() const;

    bool operator==(const Error&) const = default;

  private:
    Variant v_;
};

}  // namespace hid_iap::error
