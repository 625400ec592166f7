/*
 * Reads the desktop's colour-scheme preference from the settings portal over D-Bus and reduces it
 * to "light" or "dark". get_theme hands every call to one shared PortalClient, whose query opens
 * and caches a bus connection, probes the portal for its settings interface, then reads the
 * appearance key and decodes the reply with scheme_of_reply and answer. Both portal calls share
 * one time budget. A missing connection, missing interface, spent budget, failed read or unknown
 * value all give "dark".
 */
#include "quillon_configurator/theme.hpp"

#include <algorithm>

namespace quillon_configurator::theme {
namespace {

constexpr const char* kDestination = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// The portal does not offer the settings interface at all.
bool interface_missing(const GError* error) {
    // Only errors sent back by the remote side carry a D-Bus error name; local failures such as a
    // time-out never count as a missing interface.
    if (error == nullptr || !g_dbus_error_is_remote_error(error)) return false;
    gchar* name = g_dbus_error_get_remote_error(error);
    // The remote name can be null, so it is read as an empty view, which matches none of the names
    // below.
    const std::string_view n(name != nullptr ? name : "");
    // UnknownInterface and UnknownObject count at once; InvalidArgs and UnknownMethod count only
    // when the message says "No such interface".
    const bool missing =
        n == "org.freedesktop.DBus.Error.UnknownInterface" ||
        n == "org.freedesktop.DBus.Error.UnknownObject" ||
        ((n == "org.freedesktop.DBus.Error.InvalidArgs" ||
          n == "org.freedesktop.DBus.Error.UnknownMethod") &&
         std::string_view(error->message).find("No such interface") != std::string_view::npos);
    g_free(name);
    return missing;
}

}  // namespace

ColorScheme scheme_of_reply(GVariant* reply) {
    // Read's reply must be a tuple holding one variant; anything else, including the null reply of
    // a failed call, means no preference.
    if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
        return ColorScheme::NoPreference;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    // A value nested in one more variant is unwrapped once, so both v(u) and v(v(u)) decode to the
    // same number.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    ColorScheme scheme = ColorScheme::NoPreference;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        // 1 gives PreferDark, 2 gives PreferLight; 0, any other number or a non-uint32 value stays
        // NoPreference.
        switch (g_variant_get_uint32(inner)) {
            case 1:
                scheme = ColorScheme::PreferDark;
                break;
            case 2:
                scheme = ColorScheme::PreferLight;
                break;
            default:
                break;
        }
    }
    g_variant_unref(inner);
    return scheme;
}

std::string_view answer(ColorScheme scheme) {
    // Only a light preference gives "light"; dark and no preference both give "dark".
    return scheme == ColorScheme::PreferLight ? "light" : "dark";
}

PortalClient::PortalClient(std::optional<std::string> address, std::chrono::milliseconds bound)
    : address_(std::move(address)), bound_(bound) {}

PortalClient::~PortalClient() {
    if (connection_ != nullptr) g_object_unref(connection_);
}

GDBusConnection* PortalClient::connection() {
    std::lock_guard lock(mutex_);
    // A failed attempt leaves connection_ null, so the next call tries again.
    if (connection_ != nullptr) return connection_;
    GError* error = nullptr;
    // An address given at construction wins over the session bus address.
    gchar* address = address_
                         ? g_strdup(address_->c_str())
                         : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    g_clear_error(&error);
    return connection_;
}

std::string PortalClient::query() {
    using clock = std::chrono::steady_clock;
    GDBusConnection* bus = connection();
    if (bus == nullptr) return "dark";
    // One deadline covers both the probe and the read.
    const auto deadline = clock::now() + bound_;
    const auto remaining_ms = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // Keeps the time-out between 1 ms and G_MAXINT, so a spent budget never yields 0 or a
        // negative time-out; 3 ms left gives 3, 5 ms overdue gives 1.
        return static_cast<gint>(std::clamp<long long>(left, 1, G_MAXINT));
    };

    GError* error = nullptr;
    GVariant* version = g_dbus_connection_call_sync(
        bus, kDestination, kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        remaining_ms(), nullptr, &error);
    if (version != nullptr) g_variant_unref(version);
    const bool missing = interface_missing(error);
    g_clear_error(&error);
    // Probe errors other than a missing interface are ignored and the read is still tried, unless
    // the budget is already spent.
    if (missing || clock::now() >= deadline) return "dark";

    GVariant* reply = g_dbus_connection_call_sync(
        bus, kDestination, kPath, kInterface, "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, remaining_ms(), nullptr, &error);
    g_clear_error(&error);
    const ColorScheme scheme = scheme_of_reply(reply);
    if (reply != nullptr) g_variant_unref(reply);
    return std::string(answer(scheme));
}

std::string get_theme() {
    // A function-local static, so every caller shares one client and one cached connection,
    // guarded by its mutex.
    static PortalClient client;
    return client.query();
}

}  // namespace quillon_configurator::theme
