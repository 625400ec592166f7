#pragma once
// The application's log outputs: standard output and the file "logs.log" in the log directory,
// both written with the same coloured line form, and the toolkit's messages passed to the
// event-loop target.

#include <spdlog/formatter.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quillon/log.hpp"

namespace quillon_configurator::logging {

/// Largest current log file that start-up keeps appending to.
inline constexpr std::uintmax_t kMaxFileSize = 50'000;

/// One log line without its line feed: "[" ESC "[31m" "ERROR" ESC "[0m" "] " message.
std::string format_line(quillon::log::Level level, std::string_view message);

/// The spdlog formatter writing `format_line` and a line feed.
class LineFormatter final : public spdlog::formatter {
  public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;
};

/// "logs_2025-03-07_14-05-09.log" for a file moved aside at that UTC time.
std::string dated_name(std::chrono::system_clock::time_point moved_at);

/// Creates the log directory and moves an oversized current file aside under its dated name
/// (an older file of that name first becomes "<name>.bak"). Returns the current file's path.
std::expected<std::filesystem::path, std::string> prepare_file(
    const std::filesystem::path& directory, std::chrono::system_clock::time_point now);

struct Settings {
    quillon::log::Level level = quillon::log::Level::info;
    std::filesystem::path directory;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

/// Sets the process-wide logger up once: prepares and opens the file, adds standard output and
/// the file to the shared outputs, applies the level filter, lets only errors through on the
/// event-loop target, and routes the toolkit's messages there.
std::expected<void, std::string> install(const Settings& settings);

}  // namespace quillon_configurator::logging
