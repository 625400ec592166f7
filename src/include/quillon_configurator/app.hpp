#pragma once
// Start-up of the configurator process: environment, plug-ins, shared state, the application
// configuration, then the GUI loop, which owns the main thread until the process ends.

#include <functional>

namespace desktop {
class App;
}

namespace quillon_configurator::app {

/// Exit statuses of the process.
inline constexpr int kExitNormal = 0;  // last window closed; a second instance
inline constexpr int kExitStartupFailed = 101;

struct Options {
    /// Runs on the GUI thread right after the setup step (the panic hook is installed then).
    std::function<void(desktop::App&)> after_setup;
};

/// The whole start-up; returns only with a status when the GUI loop cannot start.
int run(int argc, char** argv, const Options& options = {});

}  // namespace quillon_configurator::app
