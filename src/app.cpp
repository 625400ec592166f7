#include "quillon_configurator/app.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/configurator.hpp"
#include "desktop/dialog.hpp"
#include "desktop/paths.hpp"
#include "quillon/log.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/desktop_bridge.hpp"
#include "quillon_configurator/desktop_file_dialogs.hpp"
#include "quillon_configurator/desktop_firmware_ui.hpp"
#include "quillon_configurator/dispatcher.hpp"
#include "quillon_configurator/logging.hpp"
#include "quillon_configurator/panic.hpp"
#include "quillon_configurator/single_instance.hpp"

#ifdef QUILLON_PLACEHOLDER_PAGE
namespace quillon_configurator {
desktop::AssetTable placeholder_assets();
}
#endif

namespace quillon_configurator::app {
namespace {

constexpr std::size_t kConfigStackSize = 8 * 1024 * 1024;

[[noreturn]] void fail(std::string_view report) {
    panic::startup_failure(report);
}

// Builds the application configuration on a thread of its own with an 8 MiB stack.
desktop::Config build_config() {
    struct Job {
        std::optional<desktop::Config> config;
        bool failed = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStackSize);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "config-builder");
            try {
                j->config = desktop::configurator_config();
#ifdef QUILLON_PLACEHOLDER_PAGE
                // No interface in this build: the main window shows a placeholder page.
                j->config->assets = placeholder_assets();
#endif
            } catch (...) {
                j->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fail(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
    pthread_join(thread, nullptr);
    if (job.failed || !job.config) {
        fail("creating the generated application configuration panicked");
    }
    return std::move(*job.config);
}

// The panic dialog: an information message with one OK button, answered before the process ends.
void show_panic_dialog(const std::string& title, const std::string& text) {
    desktop::MessageOptions options;
    options.title = title;
    options.text = text;
    options.kind = desktop::MessageKind::Info;
    desktop::message(options);
}

// Framework plug-ins that take part in start-up, in the order they are initialised. The others
// (file system, dialogs, shell opening, OS information, global shortcuts, HTTP for the pages,
// process control, the key-value store) are parts of the desktop layer that need no start.
struct Plugin {
    const char* name;
    std::function<void()> init;
};

}  // namespace

int run(int argc, char** argv, const Options& options) {
    panic::install_default();

    // 1. The level filter.
    const quillon::log::Level level = quillon::log::parse_level(std::getenv("LOG_LEVEL"));

    // 2. Before any web view exists.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

    // 3.-4. The plug-ins that start with the framework, in registry order; the logging
    // plug-in comes last.
    std::string identifier;
    std::string package;
    std::unique_ptr<single_instance::Service> single_instance_service;
    const std::vector<std::string> arguments = single_instance::arguments(argc, argv);
    std::vector<Plugin> plugins;
    plugins.push_back(
        {"single-instance", [&] {
             auto claim = single_instance::claim(
                 identifier, arguments, single_instance::working_directory(),
                 [package](std::vector<std::string> args, std::string cwd) {
                     const std::string line =
                         single_instance::handover_line(package, args, cwd) + "\n";
                     std::fwrite(line.data(), 1, line.size(), stdout);
                     std::fflush(stdout);
                 });
             if (!claim) {
                 fail(fmt::format("error while running the application: {}", claim.error()));
             }
             if (claim->role == single_instance::Role::HandedOver) {
                 std::fflush(nullptr);
                 _exit(kExitNormal);
             }
             single_instance_service = std::move(claim->service);
         }});
    plugins.push_back(
        {"log", [&] {
             logging::Settings settings;
             settings.level = level;
             settings.directory = desktop::app_log_dir(identifier);
             if (auto ok = logging::install(settings); !ok) {
                 fail(fmt::format("error while running the application: {}", ok.error()));
             }
         }});

    // 5. The handler of every application command: the dispatcher over the command table. A
    // handler's panic goes to the panic hook; once a panic has begun no command starts.
    auto states = std::make_shared<dispatch::StateRegistry>();
    auto dispatcher = std::make_shared<dispatch::Dispatcher>(
        commands::application_commands(), states,
        [](const std::string& message) { panic::panic(message); });
    desktop::CommandHandler handler = bridge::command_handler(dispatcher);
    desktop::CommandHandler guarded = [handler = std::move(handler)](desktop::Call call,
                                                                     desktop::Reply reply) {
        if (panic::in_progress()) return;
        handler(std::move(call), std::move(reply));
    };

    // 6.-8. Shared state, in registration order: the HTTP client, the empty device slots, the
    // HID context (the only resource start-up opens).
    try {
        commands::register_shell_state(*states);
        commands::register_device_state(*states);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }

    // 9. The application configuration.
    desktop::Config config = build_config();
    identifier = config.identifier;
    package = config.product_name;

    // 10. The framework: plug-ins, then the GUI loop with the start windows and the setup step.
    desktop::App app(std::move(config));
    // The application handle: the desktop services commands reach (dialogs, links, events to
    // every window, the firmware update's window, the preset files' dialogs).
    AppHandle handle = bridge::desktop_app_handle();
    handle.events = std::make_shared<AppEventSink>(app);
    handle.firmware = std::make_shared<DesktopFirmwareUi>(app);
    handle.files = std::make_shared<DesktopFileDialogs>();
    states->manage(std::make_shared<AppHandle>(std::move(handle)));
    app.on_command(std::move(guarded));
    app.on_setup([&options](desktop::App& a) {
        panic::install(show_panic_dialog);
        if (options.after_setup) options.after_setup(a);
    });
    for (auto& plugin : plugins)
        plugin.init();
    const int status = app.run();
    // The loop could not start (no display).
    fail(fmt::format("error while running the application: the GUI could not start (status {})",
                     status));
}

}  // namespace quillon_configurator::app
