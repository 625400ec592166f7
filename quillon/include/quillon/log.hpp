#pragma once
// Process-wide logging. Every library logs through a logger named after the module path of
// the code that logs (`quillon4k::quillon`, `quillon_configurator::cmd4k`, ...). All loggers
// share one set of sinks and one level filter; the application shell adds its outputs and
// line format, tests add a capturing sink.

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string_view>

namespace quillon::log {

using Level = spdlog::level::level_enum;

/// The logger of one target, created on first use with the shared sinks and the current level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

/// The sinks every logger writes to.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks();

/// Sets the level filter of every logger, present and future, except the targets given a
/// filter of their own.
void set_level(Level level);
Level level();

/// Gives a target, and every module path under it (`target::...`), a filter of its own that
/// the common level filter no longer changes.
void set_target_level(std::string_view target, Level level);

/// The filter a target's records pass: its own, else the common one.
Level level_of(std::string_view target);

/// The target of the desktop layer's event loop, which also carries the messages of the
/// toolkit libraries beneath it. The application lets only its errors through.
inline constexpr std::string_view kEventLoopTarget = "desktop::event_loop";

/// Reads a level name (off, error, warn, info, debug, trace; any letter case); anything else,
/// or nothing, gives info.
Level parse_level(const char* name);

}  // namespace quillon::log
