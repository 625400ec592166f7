// The dispatcher behind the desktop layer: a page calls commands through the page bridge and
// gets their answers, the argument errors, the application errors and the refusal of an
// unknown name exactly as the dispatcher writes them. Runs a window on the display.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "desktop/app.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/desktop_bridge.hpp"

namespace bridge_test {
desktop::AssetTable pages();
}

namespace {

using namespace quillon_configurator;
using nlohmann::json;

// Flushes every stdio stream before _Exit, which ends the process at once without flushing,
// running atexit handlers or unwinding; so it can end the test from inside a GLib callback.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bridge_test: %s\n", why.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

// Compares the whole report object, so an extra, missing or reshaped key fails like a wrong value.
// "window" is the label calling_window answers, and "disconnected" is the error empty_slot
// returns.
void check(const json& results) {
    const json expected = {
        {"firmware", {{"resolved", true}, {"value", {"0.1.2"}}}},
        {"unknown", {{"resolved", false}, {"value", "Command get_firmware_21se_versio not found"}}},
        {"window", {{"resolved", true}, {"value", "main"}}},
        {"disconnected", {{"resolved", false}, {"value", {{"type", "device_disconnected"}}}}},
        {"missing",
         {{"resolved", false},
          {"value",
           "invalid args `version` for command `check_update`: command check_update missing "
           "required key version"}}},
        {"check", {{"resolved", true}, {"value", false}}},
    };
    // Both sides are dumped in full so the difference can be read from stderr.
    if (results != expected)
        fail("the page saw " + results.dump() + "\nexpected " + expected.dump());
}

}  // namespace

int main() {
    desktop::Config config;
    config.product_name = "BridgeTest";
    config.version = "0.0.1";
    config.identifier = "bridge.test";
    config.assets = bridge_test::pages();
    desktop::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Command bridge test";
    // The page runs in a window that is never shown.
    main.visible = false;
    config.windows.push_back(main);

    auto states = std::make_shared<dispatch::StateRegistry>();
    states->manage(std::make_shared<AppHandle>(bridge::desktop_app_handle()));
    std::vector<dispatch::Command> table = commands::application_commands();
    // A command added for the test: it takes the calling window as its only parameter and answers
    // its label, which the page reports as "main".
    table.push_back(dispatch::command(
        "calling_window", dispatch::Run::Sync, [](const dispatch::Window& w) { return w.label; },
        dispatch::window()));
    table.push_back(dispatch::command(
        "empty_slot", dispatch::Run::Async,
        []() -> error::Result<void> { return std::unexpected(error::DeviceDisconnected{}); }));
    auto dispatcher = std::make_shared<dispatch::Dispatcher>(std::move(table), states);
    const desktop::CommandHandler commands = bridge::command_handler(dispatcher);

    desktop::App app(std::move(config));
    // Every call except "report" goes to the dispatcher's handler. "report" carries the page's
    // collected results, or an "error" key, and ends the run.
    app.on_command([&](desktop::Call call, desktop::Reply reply) {
        if (call.name != "report") {
            commands(std::move(call), std::move(reply));
            return;
        }
        if (call.args.contains("error")) fail("page error: " + call.args.dump());
        check(call.args);
        // Answered before the window closes, so the page's call settles.
        reply.resolve(nullptr);
        std::printf("bridge_test: passed\n");
        app.close_window("main");
    });
    // A 90-second bound: if the page never reports, fail ends the process with status 1. The
    // callback never returns because fail does not.
    g_timeout_add_seconds(
        90, [](gpointer) -> gboolean { fail("timed out"); }, nullptr);
    // Returns once close_window follows a passing report, and main returns what it gives.
    return app.run();
}
