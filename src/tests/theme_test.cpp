/*
 * Tests PortalClient and get_theme against a fake settings portal that runs on a private bus.
 * FakePortal connects to the bus address and may register the Settings interface at the portal
 * object path. It then requests the portal name and may run its ContextThread so that calls get
 * answered. Each test pairs one portal setup with a client and checks the theme string. In these
 * cases only an unsigned 2, bare or wrapped in a second variant, reads as "light". Every other
 * value reads as "dark", and so do no bus, no portal, no interface and a portal that never
 * answers.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "quillon_configurator/context_thread.hpp"
#include "quillon_configurator/theme.hpp"
#include "support/private_bus.hpp"

namespace {

using quillon_configurator::ContextThread;
using quillon_configurator::testing::PrivateBus;
using quillon_configurator::theme::PortalClient;

// Introspection data for one interface: Read takes two strings and returns a variant, and there is
// a read-only uint32 "version" property. FakePortal registers interfaces[0] of this node.
constexpr char kSettingsXml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' name='namespace' direction='in'/>"
    "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// A settings portal on the test's bus: answers "Read" with `value` (a "(v)" tuple is built
// around it). `serve` false leaves every call unanswered. `offer` false owns the name without
// the settings interface.
class FakePortal {
  public:
    // Steps run in this order: connect, register the object, take the name, then start serving.
    // The registration happens inside a Push of serving_, so the object's calls belong to that
    // thread's context, which is why a portal that never starts it leaves every call waiting.
    FakePortal(const std::string& address, std::function<GVariant*()> value, bool serve = true,
               bool offer = true)
        : value_(std::move(value)) {
        // Opened as a message-bus connection, so it says hello to the bus and gets a unique name
        // before it can request the well-known one. Errors are not reported.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
        if (offer) {
            // Method calls go to on_call and property reads go to on_get. The property is
            // read-only, so there is no setter.
            static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
            ContextThread::Push push(serving_);
            g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                              node_->interfaces[0], &vtable, this, nullptr,
                                              nullptr);
        }
        // Takes the portal's well-known name so that clients addressing it reach this connection.
        // The reply is only released, never checked.
        GVariant* r = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r != nullptr) g_variant_unref(r);
        // A silent portal never runs its context, so calls stay queued and unanswered.
        if (serve) serving_.start();
    }
    // Serving stops before the connection closes, so no callback runs against a closed connection.
    // Closing the connection also gives the name back to the bus.
    ~FakePortal() {
        serving_.stop();
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(node_);
    }

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
        // Any method on the interface gets the same answer, built from value_() whatever its
        // arguments. The fresh floating variant is taken over by the "(v)" tuple.
        GVariant* value = static_cast<FakePortal*>(self)->value_();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
    // The "version" property always reads as 2.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GError**, gpointer) {
        return g_variant_new_uint32(2);
    }

    std::function<GVariant*()> value_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    quillon_configurator::ContextThread serving_;
};

// Every case builds a fresh portal and client on one shared bus. Each client asks twice, and both
// answers must match. For example, a uint32 7 is "dark", and a uint32 2 wrapped in one more
// variant is "light".
TEST(ThemeQuery, AnswersFollowThePortalValue) {
    struct Case {
        const char* name;
        std::function<GVariant*()> value;
        const char* expected;
    };
    const Case cases[] = {
        {"0", [] { return g_variant_new_uint32(0); }, "dark"},
        {"1", [] { return g_variant_new_uint32(1); }, "dark"},
        {"2", [] { return g_variant_new_uint32(2); }, "light"},
        {"7", [] { return g_variant_new_uint32(7); }, "dark"},
        {"string", [] { return g_variant_new_string("light"); }, "dark"},
        {"signed 2", [] { return g_variant_new_int32(2); }, "dark"},
        {"2 in two variants", [] { return g_variant_new_variant(g_variant_new_uint32(2)); },
         "light"},
        {"1 in two variants", [] { return g_variant_new_variant(g_variant_new_uint32(1)); },
         "dark"},
    };
    PrivateBus bus;
    for (const auto& c : cases) {
        // The portal ends with each loop pass, which frees the name before the next case's portal
        // requests it.
        FakePortal portal(bus.address(), c.value);
        PortalClient client(bus.address());
        EXPECT_EQ(client.query(), c.expected) << c.name;
        // The connection is kept and reused.
        EXPECT_EQ(client.query(), c.expected) << c.name;
    }
}

TEST(ThemeQuery, NoBusNoPortalOrNoInterfaceIsDark) {
    // The socket path does not exist, so connecting fails and the client falls back to "dark".
    PortalClient no_bus("unix:path=/nonexistent/quillon-bus");
    EXPECT_EQ(no_bus.query(), "dark");

    PrivateBus bus;
    PortalClient no_portal(bus.address());
    EXPECT_EQ(no_portal.query(), "dark");

    // Here serve is true and offer is false: the name is owned but no object is registered, so
    // Read fails.
    FakePortal without_interface(
        bus.address(), [] { return g_variant_new_uint32(2); }, true, false);
    PortalClient client(bus.address());
    EXPECT_EQ(client.query(), "dark");
}

TEST(ThemeQuery, SilentPortalIsDarkOnceTheBoundHasPassed) {
    PrivateBus bus;
    FakePortal silent(
        bus.address(), [] { return g_variant_new_uint32(2); }, false);
    // A 300 ms bound keeps the wait short. The portal queues the call and never answers it.
    PortalClient client(bus.address(), std::chrono::milliseconds(300));
    EXPECT_EQ(client.query(), "dark");
}

TEST(ThemeQuery, SessionBusFromTheEnvironment) {
    PrivateBus bus;
    // get_theme takes no address, so it reaches the portal only through the session bus that
    // make_session_bus sets up.
    bus.make_session_bus();
    FakePortal portal(bus.address(), [] { return g_variant_new_uint32(2); });
    EXPECT_EQ(quillon_configurator::theme::get_theme(), "light");
}

}  // namespace
