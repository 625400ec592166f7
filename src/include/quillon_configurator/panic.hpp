#pragma once
// Panics: the reaction to a broken invariant (an impossible state, an uncaught exception, a
// poisoned lock). Ordinary failures travel as returned errors and never come here.
//
// Until the panic hook is installed a panic writes a short report to standard error and ends the
// process with status 101. Once it is installed, a panic on any thread writes a detailed report
// with a backtrace to standard error, shows the user a blocking message dialog and ends the
// process with status 1; from the moment one panic has begun, `in_progress()` is true, so that
// no further command starts.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_configurator::panic {

inline constexpr std::string_view kDialogTitle = "Quillon Configurator";
inline constexpr int kStartupFailureStatus = 101;
inline constexpr int kPanicStatus = 1;

struct Location {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

/// One frame of a backtrace; `file` is empty when the source is unknown.
struct Frame {
    std::uintptr_t address = 0;
    std::string function;
    std::string file;
    std::uint32_t line = 0;
};

/// The calling thread's stack, most recent frame first, without the first `skip` frames of the
/// capture itself.
std::vector<Frame> capture_backtrace(std::size_t skip = 0);

/// Each frame with its function and, where known, its source file and line, most recent first:
/// "   0: f\n             at file.cpp:12\n".
std::string format_backtrace(const std::vector<Frame>& frames);

/// "panicked at file:line:column:\nmessage"
std::string panic_information(const Location& location, std::string_view message);

/// "Unexcepted Error：\n" + information + "\n" + backtrace
std::string dialog_text(std::string_view information, std::string_view backtrace);

/// The detailed report for standard error: heading, message, location, thread name, and the
/// frames oldest first with source lines where available.
std::string detailed_report(std::string_view message, const Location& location,
                            std::string_view thread, const std::vector<Frame>& frames);

/// Shows the dialog and returns once the user has dismissed it. Called on the panicking thread.
using Presenter = std::function<void(const std::string& title, const std::string& text)>;

/// Start-up's report for failures before the hook exists (also for uncaught exceptions).
void install_default();

/// Installs the panic hook, once; later calls change nothing.
void install(Presenter presenter);

/// Whether a panic has begun.
bool in_progress();

/// The name of the calling thread: "main" for the process's first thread.
std::string thread_name();

/// Panics with `message` at the caller's location.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

/// Start-up failure outside a panic: writes `report` on standard error and ends with 101.
[[noreturn]] void startup_failure(std::string_view report);

}  // namespace quillon_configurator::panic
