/*
 * Formats log lines as "[LEVEL] message", with the level word coloured by ANSI escape codes, and
 * sets up logging once per process. Logging writes to stdout and to logs.log in the configured
 * directory, and both sinks use LineFormatter. GLib and GTK messages are routed into the
 * event-loop target. install calls prepare_file before it opens the file sink, because
 * prepare_file may rename an oversized logs.log aside. format_line and LineFormatter both build
 * their text with append_line, so a returned string and a written line differ only by the sink's
 * trailing newline.
 */
#include "quillon_configurator/logging.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <glib.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <ctime>
#include <mutex>
#include <system_error>

namespace quillon_configurator::logging {
namespace fs = std::filesystem;
using quillon::log::Level;

namespace {

struct LevelStyle {
    std::string_view word;
    std::string_view colour;
};

// critical and err share the word "ERROR", and any level not listed falls to "TRACE". The colours
// are ANSI SGR codes: 31 red, 33 yellow, 37 white.
LevelStyle style_of(Level level) {
    switch (level) {
        case Level::critical:
        case Level::err:
            return {"ERROR", "31"};
        case Level::warn:
            return {"WARN", "33"};
        case Level::info:
            return {"INFO", "37"};
        case Level::debug:
            return {"DEBUG", "37"};
        default:
            return {"TRACE", "37"};
    }
}

// No newline is added here. The reset escape follows the level word, so only the word is coloured.
// Example: warn with "x" gives "[\x1b[33mWARN\x1b[0m] x".
void append_line(Level level, std::string_view message, spdlog::memory_buf_t& dest) {
    const LevelStyle style = style_of(level);
    fmt::format_to(std::back_inserter(dest), "[\x1b[{}m{}\x1b[0m] {}", style.colour, style.word,
                   message);
}

std::string error_text(const std::error_code& ec) {
    return ec.message();
}

// GLib and GTK messages, carried by the event-loop target.
GLogWriterOutput write_toolkit_message(GLogLevelFlags flags, const GLogField* fields,
                                       gsize n_fields, gpointer /*user_data*/) {
    // Looked up on the first toolkit message and reused for every later one; a function-local
    // static is initialised once, even across threads.
    static const auto logger = quillon::log::get(quillon::log::kEventLoopTarget);
    // ERROR and CRITICAL become err, WARNING becomes warn, and MESSAGE and INFO become info. Flags
    // matching none of these, such as DEBUG, stay debug.
    Level level = Level::debug;
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
        level = Level::err;
    } else if (flags & G_LOG_LEVEL_WARNING) {
        level = Level::warn;
    } else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
        level = Level::info;
    }
    // A filtered message is still reported to GLib as handled, so it is dropped and not written
    // anywhere else.
    if (!logger->should_log(level)) return G_LOG_WRITER_HANDLED;

    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < n_fields; ++i) {
        const GLogField& f = fields[i];
        // A length below zero means a nul-terminated value, as GLib defines it. Otherwise exactly
        // length bytes are taken, because the value need not be terminated.
        if (f.value == nullptr) continue;
        const auto* text = static_cast<const char*>(f.value);
        const std::string_view value =
            f.length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(f.length));
        // A repeated key overwrites the earlier value. With no MESSAGE field, an empty message is
        // logged.
        if (std::string_view(f.key) == "GLIB_DOMAIN") domain = value;
        if (std::string_view(f.key) == "MESSAGE") message = value;
    }
    // Example: domain "Gtk" and message "x" log "Gtk: x"; with no domain, just "x".
    if (domain.empty()) {
        logger->log(level, "{}", message);
    } else {
        logger->log(level, "{}: {}", domain, message);
    }
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

// Gives the same text a sink writes, without the newline, for callers that need the line as a
// string.
std::string format_line(Level level, std::string_view message) {
    spdlog::memory_buf_t buf;
    append_line(level, message, buf);
    return fmt::to_string(buf);
}

// Only the level and the payload are used: no time, logger name or thread appears in the output.
void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    append_line(msg.level, std::string_view(msg.payload.data(), msg.payload.size()), dest);
    dest.push_back('\n');
}

// The formatter holds no state, so a fresh one serves as the copy.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
    return std::make_unique<LineFormatter>();
}

// The time is broken down as UTC with gmtime_r, and the name has no colons. It has one-second
// resolution, so two rotations within the same second produce the same name; prepare_file handles
// that clash.
std::string dated_name(std::chrono::system_clock::time_point moved_at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moved_at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return fmt::format("logs_{:%Y-%m-%d_%H-%M-%S}.log", utc);
}

// A missing logs.log makes file_size set ec, so nothing is rotated. A file exactly kMaxFileSize
// long is also kept. The returned path may not exist yet.
std::expected<fs::path, std::string> prepare_file(const fs::path& directory,
                                                  std::chrono::system_clock::time_point now) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        return std::unexpected(fmt::format("cannot create the log directory {}: {}",
                                           directory.string(), error_text(ec)));
    }
    const fs::path current = directory / "logs.log";
    const auto size = fs::file_size(current, ec);
    if (!ec && size > kMaxFileSize) {
        const fs::path dated = directory / dated_name(now);
        // An earlier rotation from the same second is renamed to ".bak" before its name is reused.
        // fs::rename replaces any existing .bak.
        if (fs::exists(dated, ec)) {
            fs::path bak = dated;
            bak += ".bak";
            fs::rename(dated, bak, ec);
            if (ec) {
                return std::unexpected(
                    fmt::format("cannot move {} aside: {}", dated.string(), error_text(ec)));
            }
        }
        fs::rename(current, dated, ec);
        if (ec) {
            return std::unexpected(
                fmt::format("cannot move {} aside: {}", current.string(), error_text(ec)));
        }
    }
    return current;
}

std::expected<void, std::string> install(const Settings& settings) {
    static std::once_flag once;
    // This stays the answer for every call whose lambda does not run.
    std::expected<void, std::string> result = std::unexpected("the logger is already installed");
    // The flag is set once the lambda returns, even through a failure branch. A failed first
    // install is therefore not retried: later calls get "already installed".
    std::call_once(once, [&] {
        auto file = prepare_file(settings.directory, settings.now);
        if (!file) {
            result = std::unexpected(file.error());
            return;
        }
        std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file_sink;
        try {
            // false means the file is opened for appending, not truncated. spdlog reports an open
            // failure by throwing, which is caught here.
            file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file->string(), false);
        } catch (const std::exception& e) {
            result = std::unexpected(fmt::format("cannot open the log file: {}", e.what()));
            return;
        }
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(std::make_unique<LineFormatter>());
        file_sink->set_formatter(std::make_unique<LineFormatter>());
        auto sinks = quillon::log::sinks();
        sinks->add_sink(out);
        sinks->add_sink(file_sink);
        quillon::log::set_target_level(quillon::log::kEventLoopTarget, Level::err);
        quillon::log::set_level(settings.level);
        // Installed last, once the sinks are in place. GLib accepts a writer function only once
        // per process, and call_once keeps this call single.
        g_log_set_writer_func(write_toolkit_message, nullptr, nullptr);
        result = {};
    });
    return result;
}

}  // namespace quillon_configurator::logging
