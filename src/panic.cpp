/*
 * Reports panics and uncaught exceptions on stderr and ends the process. Until install runs, the
 * report is a one-line message and the exit status is kStartupFailureStatus. After install,
 * run_hook writes a detailed report with a backtrace and source snippets, shows the presenter's
 * dialog if one is set, and exits with kPanicStatus. The first thread to report is the only
 * reporter; other threads block until the process ends. Every exit goes through _exit after
 * flushing stdio, so destructors and atexit handlers do not run.
 */
#include "quillon_configurator/panic.hpp"

// Must be defined before backward.hpp is included; it makes backward-cpp resolve source files and
// lines through libdw.
#define BACKWARD_HAS_DW 1
#include <fmt/format.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <backward.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

namespace quillon_configurator::panic {
namespace {

// Decides between default_report and run_hook. It is set only by install, never by
// install_default.
std::atomic<bool> g_installed{false};
// Set by the first thread that enters run_hook past the re-entry check.
std::atomic<bool> g_started{false};
// Per thread: marks a thread already inside the hook, so a panic raised while reporting aborts
// instead of recursing.
thread_local bool t_inside = false;

Presenter& presenter() {
    static Presenter p;
    return p;
}

// stdout is flushed first, so output written earlier appears before the report.
void write_stderr(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// _exit does not flush C streams, so all of them are flushed first; atexit handlers and static
// destructors are skipped.
[[noreturn]] void end(int status) {
    std::fflush(nullptr);
    _exit(status);
}

// The runtime's short report, used until the hook exists.
[[noreturn]] void default_report(std::string_view message, const Location& location) {
    // Example: a panic with "boom" at a.cpp:12:5 on the main thread prints "thread 'main' panicked
    // at a.cpp:12:5:" and then "boom".
    write_stderr(
        fmt::format("thread '{}' {}\n", thread_name(), panic_information(location, message)));
    end(kStartupFailureStatus);
}

[[noreturn]] void run_hook(std::string_view message, const Location& location,
                           const std::vector<Frame>& frames) {
    if (t_inside) {
        // The hook itself failed: there is nobody left to show anything to.
        write_stderr("thread panicked while processing panic. aborting.\n");
        end(kPanicStatus);
    }
    t_inside = true;
    // exchange returns the previous value, so only the first thread sees false. Every later thread
    // waits in pause() until the first one's _exit ends the process.
    if (g_started.exchange(true)) {
        // Another thread is reporting its panic and will end the process.
        for (;;)
            pause();
    }
    const std::string information = panic_information(location, message);
    write_stderr(detailed_report(message, location, thread_name(), frames));
    // With an empty presenter no dialog appears; the report on stderr has already been written.
    if (presenter())
        presenter()(std::string(kDialogTitle), dialog_text(information, format_backtrace(frames)));
    end(kPanicStatus);
}

// skip + 1 also drops dispatch's own frame. From panic, which passes 1, the trace starts at the
// caller of panic.
[[noreturn]] void dispatch(std::string_view message, const Location& location, std::size_t skip) {
    if (!g_installed.load()) default_report(message, location);
    run_hook(message, location, capture_backtrace(skip + 1));
}

// Where an uncaught exception was thrown: the caller of the throw routine, when its source is
// known.
Location throw_site(const std::vector<Frame>& frames) {
    // Stops at the first frame naming __cxa_throw and takes the nearest later frame that has a
    // source file. If none has one, the location is "<unknown>".
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (frames[i].function.find("__cxa_throw") != std::string::npos) {
            for (std::size_t j = i + 1; j < frames.size(); ++j) {
                if (!frames[j].file.empty()) return {frames[j].file, frames[j].line, 0};
            }
            break;
        }
    }
    return {"<unknown>", 0, 0};
}

std::string current_exception_message() {
    std::exception_ptr e = std::current_exception();
    // std::terminate can be called with no exception in flight, in which case there is nothing to
    // rethrow.
    if (!e) return "terminate called without an active exception";
    try {
        // Rethrowing the exception lets the catch clauses recover its type; only std::exception
        // provides a what() message.
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return fmt::format("uncaught exception: {}", x.what());
    } catch (...) {
        return "uncaught exception of an unknown type";
    }
}

[[noreturn]] void on_terminate() {
    const std::string message = current_exception_message();
    // The 1 drops on_terminate's own frame.
    auto frames = capture_backtrace(1);
    const Location location = throw_site(frames);
    if (!g_installed.load()) default_report(message, location);
    run_hook(message, location, frames);
}

}  // namespace

// Captures at most 128 frames. Each frame's name comes from the object symbol, else from the debug
// source, else is "<unknown>". If no frame's name contains "capture_backtrace", only skip frames
// are dropped.
std::vector<Frame> capture_backtrace(std::size_t skip) {
    backward::StackTrace trace;
    trace.load_here(128);
    backward::TraceResolver resolver;
    resolver.load_stacktrace(trace);
    std::vector<Frame> frames;
    frames.reserve(trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        backward::ResolvedTrace r = resolver.resolve(trace[i]);
        Frame f;
        f.address = reinterpret_cast<std::uintptr_t>(r.addr);
        f.function = !r.object_function.empty() ? r.object_function : r.source.function;
        if (f.function.empty()) f.function = "<unknown>";
        f.file = r.source.filename;
        f.line = r.source.line;
        frames.push_back(std::move(f));
    }
    // Drop the capture's own frames, then what the caller asks to skip.
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].function.find("capture_backtrace") != std::string::npos) {
            first = i + 1;
            break;
        }
    }
    // Clamped, so a skip larger than the stack yields an empty list instead of an out-of-range
    // erase.
    first = std::min(frames.size(), first + skip);
    frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(first));
    return frames;
}

// Frames are numbered from 0, innermost first. An "at file:line" line follows only when the source
// file is known.
std::string format_backtrace(const std::vector<Frame>& frames) {
    std::string out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out += fmt::format("{:>4}: {}\n", i, frames[i].function);
        if (!frames[i].file.empty()) {
            out += fmt::format("             at {}:{}\n", frames[i].file, frames[i].line);
        }
    }
    return out;
}

std::string panic_information(const Location& location, std::string_view message) {
    // Example: location a.cpp, 12, 5 and message "boom" give "panicked at a.cpp:12:5:\nboom".
    return fmt::format("panicked at {}:{}:{}:\n{}", location.file, location.line, location.column,
                       message);
}

// This is the text passed to the presenter: the panic information, then format_backtrace's
// listing.
std::string dialog_text(std::string_view information, std::string_view backtrace) {
    return fmt::format("Unexcepted Error\uFF1A\n{}\n{}", information, backtrace);
}

std::string detailed_report(std::string_view message, const Location& location,
                            std::string_view thread, const std::vector<Frame>& frames) {
    std::string out = "The application panicked (crashed).\n";
    out += fmt::format("Message:  {}\n", message);
    out += fmt::format("Location: {}:{}:{}\n", location.file, location.line, location.column);
    out += fmt::format("Thread:   {}\n\n", thread);
    out += "Backtrace (most recent call last):\n";
    backward::SnippetFactory snippets;
    // Counts down from size-1 to 0 without unsigned wrap-around. This prints the outermost frame
    // first while keeping each frame's index, and the frame's own line in its snippet is marked
    // ">".
    for (std::size_t i = frames.size(); i-- > 0;) {
        const Frame& f = frames[i];
        out += fmt::format("  {:>3}: {} [{:#x}]\n", i, f.function, f.address);
        if (f.file.empty()) continue;
        out += fmt::format("        at {}:{}\n", f.file, f.line);
        for (const auto& [number, text] : snippets.get_snippet(f.file, f.line, 2)) {
            out += fmt::format("      {} {:>5} \u2502 {}\n", number == f.line ? ">" : " ", number,
                               text);
        }
    }
    return out;
}

// Only the terminate handler is set; g_installed stays false, so uncaught exceptions still get the
// short report.
void install_default() {
    std::set_terminate(on_terminate);
}

// Later calls are ignored, including their presenter. The presenter is stored before g_installed
// becomes true, so a thread that sees the hook installed also finds the presenter.
void install(Presenter p) {
    static std::once_flag once;
    std::call_once(once, [&] {
        presenter() = std::move(p);
        std::set_terminate(on_terminate);
        g_installed.store(true);
    });
}

// Stays false for default reports and startup failures, because only run_hook sets g_started.
bool in_progress() {
    return g_started.load();
}

std::string thread_name() {
    // On Linux the main thread's thread id equals the process id.
    if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return "main";
    char name[64] = {};
    // A thread whose name cannot be read, or is empty, is "<unnamed>".
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
    return "<unnamed>";
}

void panic(std::string_view message, std::source_location where) {
    dispatch(message, {where.file_name(), where.line(), where.column()}, 1);
}

// Prints the report with no backtrace and exits with kStartupFailureStatus, whether or not install
// has run.
void startup_failure(std::string_view report) {
    write_stderr(fmt::format("{}\n", report));
    end(kStartupFailureStatus);
}

}  // namespace quillon_configurator::panic
