/*
 * Describes an application error, held as a variant of error kinds, by a fixed tag and an optional
 * detail text, and joins the two into the JSON object sent back. tag and data each visit the
 * variant with one overload per kind, so a new kind needs an overload in both visitors.
 */
#include "quillon_configurator/error.hpp"

namespace quillon_configurator::error {

std::string_view Error::tag() const {
    struct Visitor {
        std::string_view operator()(const SorrelIap&) const { return "sorrel_iap"; }
        std::string_view operator()(const Iap&) const { return "iap"; }
        std::string_view operator()(const DeviceError&) const { return "quillon"; }
        std::string_view operator()(const Network&) const { return "network"; }
        std::string_view operator()(const Io&) const { return "io"; }
        std::string_view operator()(const DeviceNotFound&) const { return "device_not_found"; }
        std::string_view operator()(const DeviceDisconnected&) const {
            return "device_disconnected";
        }
        std::string_view operator()(const Framework&) const { return kFrameworkTag; }
        std::string_view operator()(const InvalidFirmware&) const { return "invalid_firmware"; }
    };
    return std::visit(Visitor{}, v_);
}

std::optional<std::string> Error::data() const {
    struct Visitor {
        std::optional<std::string> operator()(const SorrelIap& e) const {
            // The IAP and device kinds report their nested error's to_string text.
            return e.error.to_string();
        }
        std::optional<std::string> operator()(const Iap& e) const { return e.error.to_string(); }
        std::optional<std::string> operator()(const DeviceError& e) const {
            return e.error.to_string();
        }
        std::optional<std::string> operator()(const Network& e) const { return e.message; }
        std::optional<std::string> operator()(const Io& e) const { return e.message; }
        // Three kinds carry no detail; to_json then leaves out the data key.
        std::optional<std::string> operator()(const DeviceNotFound&) const { return {}; }
        std::optional<std::string> operator()(const DeviceDisconnected&) const { return {}; }
        std::optional<std::string> operator()(const Framework& e) const { return e.message; }
        std::optional<std::string> operator()(const InvalidFirmware&) const { return {}; }
    };
    return std::visit(Visitor{}, v_);
}

// Example: a Network error with message "timed out" gives {"type":"network","data":"timed out"},
// while DeviceNotFound gives {"type":"device_not_found"}.
nlohmann::json Error::to_json() const {
    nlohmann::json out = nlohmann::json::object();
    out["type"] = std::string(tag());
    if (auto text = data()) out["data"] = std::move(*text);
    return out;
}

}  // namespace quillon_configurator::error
