/*
 * Keeps one running instance per identifier over the D-Bus session bus. claim connects to the bus,
 * registers an object serving one method, and requests a name derived from the identifier without
 * queueing. The owner keeps the connection in a Service whose ContextThread serves incoming calls,
 * and each call runs the stored callback with the caller's argv and working directory. A process
 * that finds the name taken unregisters its object, sends its own arguments to the owner and
 * reports HandedOver. The remaining helpers build the bus name and path, collect arguments and the
 * working directory as valid UTF-8, and format the handover line.
 */
#include "quillon_configurator/single_instance.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "quillon/codec/messages.hpp"
#include "quillon_configurator/context_thread.hpp"

namespace quillon_configurator::single_instance {
namespace {

// claim registers interfaces[0] of this data. on_method_call compares against kMethod, and the
// handover call uses kInterface and kMethod, so those constants must name this interface and
// method.
constexpr char kIntrospection[] =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// GVariant strings must be valid UTF-8, so invalid sequences are replaced rather than rejected. A
// length of -1 reads up to the terminating NUL.
std::string valid_text(const char* bytes, gssize length = -1) {
    gchar* valid = g_utf8_make_valid(bytes, length);
    std::string out(valid);
    g_free(valid);
    return out;
}

// Frees the held GError when the scope ends. text() gives "unknown error" when no error was set.
struct ErrorText {
    GError* error = nullptr;
    ~ErrorText() { g_clear_error(&error); }
    std::string text() const { return error != nullptr ? error->message : "unknown error"; }
};

void on_method_call(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                    const gchar* /*object_path*/, const gchar* /*interface_name*/,
                    const gchar* method_name, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
    // Only the one declared method is served; any other name gets the standard UnknownMethod
    // error.
    if (std::string_view(method_name) != kMethod) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    // cwd and each &s item borrow from parameters, which the invocation owns. They are copied into
    // std::string before the reply releases the invocation.
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    std::vector<std::string> argv;
    const gchar* item = nullptr;
    while (g_variant_iter_loop(iter, "&s", &item))
        argv.emplace_back(item);
    g_variant_iter_free(iter);
    std::string dir(cwd);
    // Answer first: the caller waits for the reply before it ends.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // user_data is &impl->callback, as registered in claim. An empty callback still answers the
    // caller but does nothing with the arguments.
    const auto& callback = *static_cast<const Callback*>(user_data);
    if (callback) callback(std::move(argv), std::move(dir));
}

// Only method calls are handled; the interface has no properties to get or set.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

struct Service::Impl {
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    Callback callback;
    ContextThread serving;

    // The serving thread is stopped first, so no call reaches callback during teardown. The object
    // is unregistered before the connection closes, and the node info, whose interface the
    // registration used, is released last.
    ~Impl() {
        serving.stop();
        if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
    }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Service::~Service() = default;

// Replaces '.' and '-' with '_', for example "my.app-2" becomes "my_app_2", so the result can be
// used inside the bus name and object path below.
std::string bus_form(std::string_view identifier) {
    std::string out(identifier);
    for (char& c : out) {
        if (c == '.' || c == '-') c = '_';
    }
    return out;
}

// For example, "my.app" gives "org.my_app.SingleInstance".
std::string bus_name(std::string_view identifier) {
    return fmt::format("org.{}.SingleInstance", bus_form(identifier));
}

std::string object_path(std::string_view identifier) {
    return fmt::format("/org/{}/SingleInstance", bus_form(identifier));
}

// For example, {"a", "b"} gives ["a", "b"], with each item escaped by escape_debug and wrapped in
// double quotes.
std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += '"';
        out += quillon::codec::escape_debug(items[i]);
        out += '"';
    }
    out += ']';
    return out;
}

// For example, package P, argv {"x", "a"} and cwd "/tmp" give P, ["x", "a"], /tmp.
std::string handover_line(std::string_view package, const std::vector<std::string>& argv,
                          std::string_view cwd) {
    return fmt::format("{}, {}, {}", package, debug_list(argv), cwd);
}

// Each argument passes through valid_text, so bytes that are not UTF-8 become replacement
// characters.
std::vector<std::string> arguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i)
        out.push_back(valid_text(argv[i]));
    return out;
}

// The buffer starts at 256 bytes and doubles on ERANGE (256, 512, 1024 and so on). Any other
// getcwd failure, such as a removed directory, returns an empty string.
std::string working_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) break;
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    // Trims the buffer to the NUL that getcwd wrote.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    // A deleted directory is reported by some kernels with a " (deleted)" suffix and by others
    // as unreachable; a path that is not absolute is no directory either.
    if (buffer.empty() || buffer.front() != '/') return {};
    // A path that is not UTF-8 gives an empty string instead of a repaired, wrong path.
    if (!g_utf8_validate(buffer.data(), gssize(buffer.size()), nullptr)) return {};
    return buffer;
}

std::expected<Claim, std::string> claim(std::string_view identifier,
                                        const std::vector<std::string>& argv,
                                        const std::string& cwd, Callback callback) {
    // This is checked only when the variable is set. When it is unset, GLib's own lookup decides
    // below.
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
        // GLib takes an empty address for a list of no addresses; it names no bus either.
        if (*env == '\0')
            return std::unexpected("cannot parse the session bus address \"\": it is empty");
        ErrorText err;
        if (!g_dbus_is_supported_address(env, &err.error)) {
            return std::unexpected(
                fmt::format("cannot parse the session bus address \"{}\": {}", env, err.text()));
        }
    }

    ErrorText err;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
    // A missing session bus yields a default Claim rather than an error. The same holds for a
    // failed connection, a failed registration and a failed RequestName call below.
    if (address == nullptr) return Claim{};
    auto impl = std::make_unique<Service::Impl>();
    impl->connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err.error);
    g_free(address);
    if (impl->connection == nullptr) return Claim{};

    const std::string name = bus_name(identifier);
    const std::string path = object_path(identifier);
    impl->callback = std::move(callback);
    impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    {
        // Calls are served in the service's own context, on its own thread.
        ContextThread::Push push(impl->serving);
        // Registering while the service's context is pushed makes incoming calls dispatch in that
        // context, which serving runs on its own thread once started.
        impl->registration = g_dbus_connection_register_object(
            impl->connection, path.c_str(), impl->node->interfaces[0], &kVTable, &impl->callback,
            nullptr, &err.error);
    }
    if (impl->registration == 0) return Claim{};

    // Neither replace an owner nor let a later one take the name over.
    constexpr guint32 kDoNotQueue = 0x4;
    // RequestName with the do-not-queue flag either grants the name at once or refuses it.
    GVariant* reply = g_dbus_connection_call_sync(
        impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err.error);
    if (reply == nullptr) return Claim{};
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);

    constexpr guint32 kPrimaryOwner = 1;
    constexpr guint32 kExists = 3;
    constexpr guint32 kAlreadyOwner = 4;
    // A reply of 1 means this connection became the owner, and 4 means it already was. Serving
    // starts only once the name is held.
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        impl->serving.start();
        Claim out;
        out.role = Role::First;
        out.service = std::make_unique<Service>(std::move(impl));
        return out;
    }
    // Any reply other than 3 (the name already has another owner) gives a default Claim.
    if (answer != kExists) return Claim{};

    // Another instance runs: hand over and let the caller end. Its answer does not matter.
    g_dbus_connection_unregister_object(impl->connection, impl->registration);
    // Cleared so that ~Impl does not unregister the object a second time.
    impl->registration = 0;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& arg : argv)
        g_variant_builder_add(&list, "s", valid_text(arg.c_str()).c_str());
    GError* ignored = nullptr;
    GVariant* result =
        g_dbus_connection_call_sync(impl->connection, name.c_str(), path.c_str(),
                                    std::string(kInterface).c_str(), std::string(kMethod).c_str(),
                                    g_variant_new("(ass)", &list, valid_text(cwd.c_str()).c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &ignored);
    // The reply and any error are dropped: HandedOver is returned either way, and returning
    // destroys impl, which closes the connection.
    if (result != nullptr) g_variant_unref(result);
    g_clear_error(&ignored);
    Claim out;
    out.role = Role::HandedOver;
    return out;
}

}  // namespace quillon_configurator::single_instance
